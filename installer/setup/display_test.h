// The display test of the display-mode page: a fixed picture of four 48 x 48 blocks (red, green,
// blue, white, packed YUY2) drawn through one of the three display paths into the row's test area.
// The two overlay paths run on a simulated overlay device whose capabilities can be set (the
// overlay is laid over the screen where the screen shows the colour key, or over the whole area
// through a clipper when the device has no destination colour key); the Direct3D path draws each
// block through OpenGL (a YUY2 texture, a textured quad into a back buffer, presented into the area).
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dvr::setup {

struct YuvColour {
    std::uint8_t y, u, v;
};
// Red, green, blue, white.
inline constexpr std::array<YuvColour, 4> kTestPattern = {{{59, 94, 228}, {117, 61, 44}, {22, 228, 111}, {250, 128, 128}}};
inline constexpr int kBlockSize = 48;
inline constexpr int kBlockBytes = kBlockSize * kBlockSize * 2;  // 4,608
// The colour the test areas are painted in; a keyed overlay shows only where the screen has it.
inline constexpr QRgb kOverlayColourKey = 0xff010101;

// Block `i` of the test picture: 1,152 repetitions of Y U Y V.
std::vector<std::uint8_t> TestPatternBlock(int i);
// A YUY2 picture (rows of 2 x width bytes) as RGB, by the full-range BT.601 equations.
QImage Yuy2ToImage(const std::uint8_t* yuy2, int width, int height, int pitch);

enum class DisplayTestMode { DirectDrawAcc = 0, DirectDrawGen = 1, Direct3D = 2 };

// What the simulated overlay device can do, and which of its calls fail.
struct OverlayCapabilities {
    bool overlay = true;
    bool overlayStretch = true;
    bool destColourKey = true;
    bool createFails = false;
    bool primaryFails = false;
    bool overlaySurfaceFails = false;
    bool blockSurfaceFails = false;
    bool bltFails = false;
    bool updateFails = false;
};

// A test area: an empty box painted in the colour key that shows what a test put into it.
class TestArea : public QWidget {
    Q_OBJECT
public:
    explicit TestArea(QWidget* parent = nullptr);

    // The overlay laid over the area (scaled to it); `keyed`: only over key-coloured pixels.
    void ShowOverlay(const QImage& overlay, bool keyed);
    void HideOverlay();
    bool overlayShown() const { return !overlay_.isNull(); }
    // A block presented into `destination` (area coordinates), cut at the area's edges.
    void PresentBlock(const QImage& block, const QRect& destination);
    // Forgets presented blocks (the area is repainted with the key only).
    void ClearPresented();
    // Something drawn over the key colour (a window lying over the area): a keyed overlay leaves it.
    void SetCovering(const QRect& rect) { covering_ = rect; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage overlay_;
    bool keyed_ = false;
    std::vector<std::pair<QImage, QRect>> presented_;
    QRect covering_;
};

using DisplayMessage = std::function<void(const QString& text)>;

class OpenGlBlockPath;

// One test. Creating it runs nothing; Run() does the whole test; the destructor releases all.
class DisplayTestRenderer {
public:
    DisplayTestRenderer(DisplayTestMode mode, TestArea* area, OverlayCapabilities caps, DisplayMessage message);
    ~DisplayTestRenderer();
    DisplayTestRenderer(const DisplayTestRenderer&) = delete;
    DisplayTestRenderer& operator=(const DisplayTestRenderer&) = delete;

    void Run();
    void ReleaseTestObjects();

    // Which steps got how far (for the page's checks).
    bool hasOverlaySupport() const;
    int blocksDrawn() const { return blocksDrawn_; }

private:
    bool CreateOverlayDevice();
    bool CreateTestSurfaces();
    void UploadBlockDD(const std::vector<std::uint8_t>& block);
    void BlitBlock(int i);
    void ShowOverlay();

    DisplayTestMode mode_;
    TestArea* area_;
    OverlayCapabilities caps_;
    DisplayMessage message_;
    // The simulated overlay device's objects.
    bool device_ = false;
    bool primary_ = false;
    std::vector<std::uint8_t> overlaySurface_;  // 192 x 48 YUY2, pitch 384
    std::vector<std::uint8_t> blockSurface_;    // 48 x 48, pitch 96
    bool keyOverride_ = false;
    QRect overlaySource_{0, 0, 4 * kBlockSize, kBlockSize};
    std::unique_ptr<OpenGlBlockPath> gl_;
    std::array<QRect, 4> destinations_{};
    int blocksDrawn_ = 0;
};

}  // namespace dvr::setup
