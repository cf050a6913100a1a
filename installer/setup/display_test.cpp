/*
 * Runs a display test that draws four solid test-pattern blocks in packed YUY2 and shows, in a
 * TestArea widget, what the screen would show. DisplayTestRenderer::Run picks the path by mode.
 * The Direct3D mode builds an OpenGlBlockPath that converts each block to RGB in a shader, renders
 * it through a shared render texture into its own back buffer, and hands the read-back picture to
 * TestArea::PresentBlock. The two DirectDraw modes copy the blocks into an in-memory overlay
 * surface, which ShowOverlay converts with Yuy2ToImage and lays over the area. OverlayCapabilities
 * flags decide which steps fail, each failure is reported through the DisplayMessage callback, and
 * ReleaseTestObjects (also run by the destructor) drops every object and hides the overlay.
 */
#include "installer/setup/display_test.h"

#include <QOffscreenSurface>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace dvr::setup {

// Fills kBlockBytes with repeated Y U Y V groups of colour kTestPattern[i]. Each four-byte group
// is two pixels sharing U and V, so the block is one flat colour; `i` must index kTestPattern, and
// the callers pass 0 to 3.
std::vector<std::uint8_t> TestPatternBlock(int i) {
    const YuvColour c = kTestPattern[static_cast<size_t>(i)];
    std::vector<std::uint8_t> block(kBlockBytes);
    for (size_t p = 0; p < block.size(); p += 4) {
        block[p] = c.y;
        block[p + 1] = c.u;
        block[p + 2] = c.y;
        block[p + 3] = c.v;
    }
    return block;
}

namespace {

// Truncates toward zero before clamping: 255.9 gives 255, and -3.2 gives -3 and then 0.
int Clamp255(double value) { return std::clamp(static_cast<int>(value), 0, 255); }

}  // namespace

// Uses the same full-range BT.601 equations as kYuy2Shader; `pitch` is the byte distance from one
// row to the next.
QImage Yuy2ToImage(const std::uint8_t* yuy2, int width, int height, int pitch) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = yuy2 + static_cast<size_t>(row) * pitch;
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            // Byte offset of the pixel's Y U Y V group. Pixel 5 gives pair 8, with its Y at byte
            // 10 (odd pixels take the second Y), U at byte 9 and V at byte 11.
            const int pair = (x / 2) * 4;
            const double y = src[pair + (x % 2) * 2];
            const double u = src[pair + 1] - 128.0;
            const double v = src[pair + 3] - 128.0;
            dst[x] = qRgb(Clamp255(y + 1.402 * v), Clamp255(y - 0.34414 * u - 0.71414 * v), Clamp255(y + 1.772 * u));
        }
    }
    return image;
}

// ---- Test area ----

TestArea::TestArea(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The overlay stays until HideOverlay or the next call; with `keyed` set, paintEvent replaces only
// the pixels still in the key colour.
void TestArea::ShowOverlay(const QImage& overlay, bool keyed) {
    overlay_ = overlay;
    keyed_ = keyed;
    update();
}

void TestArea::HideOverlay() {
    overlay_ = QImage();
    update();
}

// Blocks accumulate until ClearPresented and are all repainted each time, so where destinations
// overlap, later blocks cover earlier ones.
void TestArea::PresentBlock(const QImage& block, const QRect& destination) {
    presented_.emplace_back(block, destination);
    update();
}

void TestArea::ClearPresented() {
    presented_.clear();
    update();
}

void TestArea::paintEvent(QPaintEvent*) {
    // What the screen shows here: the key colour, anything lying over it, the presented blocks.
    QImage screen(size(), QImage::Format_RGB32);
    // Every pixel is painted, starting from the key colour; the opaque-paint attribute set in the
    // constructor relies on this.
    screen.fill(kOverlayColourKey);
    {
        QPainter p(&screen);
        // A non-empty covering_ rectangle is painted grey, so a keyed overlay does not show
        // through it.
        if (!covering_.isEmpty()) p.fillRect(covering_, QColor(128, 128, 128));
        for (const auto& [block, destination] : presented_)
            if (!destination.isEmpty()) p.drawImage(destination, block);
    }
    if (!overlay_.isNull() && !screen.isNull()) {
        // Scaled to the whole area, ignoring the aspect ratio and without smoothing. The screen
        // check skips a zero-sized area, where the screen image is null.
        const QImage scaled = overlay_.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        for (int y = 0; y < screen.height(); ++y) {
            auto* dst = reinterpret_cast<QRgb*>(screen.scanLine(y));
            const auto* src = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
            // Keyed, only pixels still equal to the key colour take the overlay, so the grey
            // covering and the presented blocks stay visible. Unkeyed, the overlay replaces every
            // pixel.
            for (int x = 0; x < screen.width(); ++x)
                if (!keyed_ || dst[x] == kOverlayColourKey) dst[x] = src[x];
        }
    }
    // The screen is composed in memory first because the keying test above must compare against
    // the finished pixels.
    QPainter(this).drawImage(0, 0, screen);
}

// ---- The Direct3D path through OpenGL ----

namespace {

// The quad's pre-transformed vertices: x, y, z, rhw, diffuse colour, u, v (28 bytes each).
struct QuadVertex {
    // Four floats, one 32-bit colour and two floats. DrawQuad reads position from offset 0 and
    // texcoord from offset 20; neither shader reads the diffuse colour.
    float x, y, z, rhw;
    std::uint32_t diffuse;
    float u, v;
};
// DrawQuad passes sizeof(QuadVertex) as the stride, so any padding would shift every attribute.
static_assert(sizeof(QuadVertex) == 28);

// Maps the quad's pixel coordinates 0..48 onto clip space with y pointing down: (0, 0) becomes the
// top-left corner (-1, 1) and (48, 48) becomes (1, -1). The quad therefore fills whatever viewport
// it is drawn into.
constexpr const char* kVertexShader =
    "attribute vec4 position;\n"
    "attribute vec2 texcoord;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  gl_Position = vec4(position.x / 24.0 - 1.0, 1.0 - position.y / 24.0, 0.0, 1.0);\n"
    "  uv = texcoord;\n"
    "}\n";
// Packed YUY2 (one RGBA texel = Y0 U Y1 V) to RGB by the full-range BT.601 equations.
constexpr const char* kYuy2Shader =
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  float px = floor(uv.x * 48.0);\n"
    "  vec4 s = texture2D(picture, vec2((floor(px / 2.0) + 0.5) / 24.0, uv.y));\n"
    "  float y = mod(px, 2.0) < 0.5 ? s.r : s.b;\n"
    "  float u = s.g - 128.0 / 255.0;\n"
    "  float v = s.a - 128.0 / 255.0;\n"
    "  gl_FragColor = vec4(clamp(vec3(y + 1.402 * v, y - 0.34414 * u - 0.71414 * v, y + 1.772 * u), 0.0, 1.0), 1.0);\n"
    "}\n";
// Reads with v reversed: the first pass wrote the quad's top edge (v = 0) into the framebuffer's
// top rows, and a texture lookup reaches those rows at v = 1.
constexpr const char* kTextureShader =
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(picture, vec2(uv.x, 1.0 - uv.y)); }\n";

}  // namespace

// Everything the Direct3D test owns, as OpenGL objects in a context of its own.
class OpenGlBlockPath {
public:
    // Keeps a reference to the renderer's message_. The renderer destroys this path in
    // ReleaseTestObjects, which its destructor runs before that member goes.
    explicit OpenGlBlockPath(const DisplayMessage& message) : message_(message) {}
    ~OpenGlBlockPath() { Release(); }

    // Makes the context current on an offscreen surface of the context's format, and every later
    // method works in that current context. On failure both objects are dropped, so Release finds
    // no context and does nothing.
    bool CreateTestDevice() {
        context_ = std::make_unique<QOpenGLContext>();
        surface_ = std::make_unique<QOffscreenSurface>();
        if (context_->create()) {
            surface_->setFormat(context_->format());
            surface_->create();
            if (surface_->isValid() && context_->makeCurrent(surface_.get())) return true;
        }
        message_("create device failed");
        context_.reset();
        surface_.reset();
        return false;
    }

    bool CreateTestQuad() {
        // The vertices run top-left, top-right, bottom-left, bottom-right, so the strip's two
        // triangles cover the square, with texture coordinates running from (0, 0) to (1, 1).
        const std::uint32_t white = 0xffffffffu;
        const QuadVertex quad[4] = {{0, 0, 0, 1, white, 0, 0}, {48, 0, 0, 1, white, 1, 0},
                                    {0, 48, 0, 1, white, 0, 1}, {48, 48, 0, 1, white, 1, 1}};
        quad_ = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
        if (!quad_->create() || !quad_->bind()) return false;
        quad_->allocate(quad, sizeof quad);
        quad_->release();
        // Both programs share the vertex shader: convert_ turns YUY2 into RGB, and draw_ copies a
        // texture.
        return Program(convert_, kYuy2Shader) && Program(draw_, kTextureShader);
    }

    bool CreateTestSurfaces() {
        QOpenGLFunctions* gl = context_->functions();
        for (int i = 0; i < 4; ++i) {
            GLuint texture = 0;
            // Clears any earlier error flag so that the check below sees only this texture's
            // errors.
            gl->glGetError();
            gl->glGenTextures(1, &texture);
            gl->glBindTexture(GL_TEXTURE_2D, texture);
            // Nearest filtering keeps each texel whole; blending would mix the bytes of
            // neighbouring Y U Y V groups.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            // The texture is half as wide as the block because one RGBA texel carries one Y U Y V
            // group, that is, two pixels.
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kBlockSize / 2, kBlockSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            // Textures already made for earlier blocks stay in offscreen_, and Release deletes
            // them.
            if (texture == 0 || gl->glGetError() != GL_NO_ERROR) {
                if (texture != 0) gl->glDeleteTextures(1, &texture);
                message_("create surface failed");
                return false;
            }
            offscreen_[static_cast<size_t>(i)] = texture;
            // One square framebuffer per block, so each block's picture keeps its own back buffer.
            auto backBuffer = std::make_unique<QOpenGLFramebufferObject>(kBlockSize, kBlockSize);
            if (!backBuffer->isValid()) {
                message_("getbackbuffer failed");
                return false;
            }
            backBuffers_[static_cast<size_t>(i)] = std::move(backBuffer);
        }
        // Four blocks wide and shared by all blocks: each PresentBlockD3D stretches the current
        // block across all of it, then squeezes it back into one back buffer.
        renderTexture_ = std::make_unique<QOpenGLFramebufferObject>(4 * kBlockSize, kBlockSize);
        if (!renderTexture_->isValid()) {
            message_("create texture failed");
            return false;
        }
        return true;
    }

    // Each row is whole four-byte texels, so an unpack alignment of 4 adds no padding.
    void UploadBlockD3D(int i, const std::vector<std::uint8_t>& block) {
        QOpenGLFunctions* gl = context_->functions();
        gl->glBindTexture(GL_TEXTURE_2D, offscreen_[static_cast<size_t>(i)]);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBlockSize / 2, kBlockSize, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
    }

    // The block into the render texture, the texture as a quad into back buffer i; its picture.
    QImage PresentBlockD3D(int i) {
        QOpenGLFunctions* gl = context_->functions();
        renderTexture_->bind();
        // The viewport must match each target's size because the vertex shader always maps the
        // quad onto the full viewport.
        gl->glViewport(0, 0, renderTexture_->width(), renderTexture_->height());
        DrawQuad(*convert_, offscreen_[static_cast<size_t>(i)]);
        renderTexture_->release();
        auto& backBuffer = *backBuffers_[static_cast<size_t>(i)];
        backBuffer.bind();
        gl->glViewport(0, 0, kBlockSize, kBlockSize);
        DrawQuad(*draw_, renderTexture_->texture());
        backBuffer.release();
        // Waits until both passes are complete before the pixels are read back.
        gl->glFinish();
        // Read back without flipping, so the image's first row is the framebuffer's bottom row.
        return backBuffer.toImage(false);
    }

    // Makes the context current first because deleting textures, framebuffers, programs and the
    // buffer needs it; the context itself goes last. With no context it returns at once, so a
    // second call does nothing.
    void Release() {
        if (!context_) return;
        context_->makeCurrent(surface_.get());
        QOpenGLFunctions* gl = context_->functions();
        for (GLuint& texture : offscreen_) {
            if (texture != 0) gl->glDeleteTextures(1, &texture);
            texture = 0;
        }
        for (auto& backBuffer : backBuffers_) backBuffer.reset();
        renderTexture_.reset();
        convert_.reset();
        draw_.reset();
        quad_.reset();
        context_->doneCurrent();
        context_.reset();
        surface_.reset();
    }

private:
    bool Program(std::unique_ptr<QOpenGLShaderProgram>& program, const char* fragment) {
        program = std::make_unique<QOpenGLShaderProgram>();
        return program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) &&
               program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && program->link();
    }

    // Binds the program, the quad and the texture on unit 0, feeds the attributes from each
    // 28-byte vertex and draws the strip. It then unbinds everything so that no binding carries
    // into the next pass.
    void DrawQuad(QOpenGLShaderProgram& program, GLuint texture) {
        QOpenGLFunctions* gl = context_->functions();
        program.bind();
        quad_->bind();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        program.setUniformValue("picture", 0);
        program.enableAttributeArray("position");
        program.enableAttributeArray("texcoord");
        program.setAttributeBuffer("position", GL_FLOAT, 0, 4, sizeof(QuadVertex));
        program.setAttributeBuffer("texcoord", GL_FLOAT, offsetof(QuadVertex, u), 2, sizeof(QuadVertex));
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program.disableAttributeArray("position");
        program.disableAttributeArray("texcoord");
        quad_->release();
        program.release();
    }

    const DisplayMessage& message_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLBuffer> quad_;
    std::unique_ptr<QOpenGLShaderProgram> convert_;
    std::unique_ptr<QOpenGLShaderProgram> draw_;
    // Texture names, one per block; 0 marks one not created, which Release skips.
    std::array<GLuint, 4> offscreen_{};
    std::array<std::unique_ptr<QOpenGLFramebufferObject>, 4> backBuffers_;
    std::unique_ptr<QOpenGLFramebufferObject> renderTexture_;
};

// ---- The renderer ----

DisplayTestRenderer::DisplayTestRenderer(DisplayTestMode mode, TestArea* area, OverlayCapabilities caps,
                                         DisplayMessage message)
    : mode_(mode), area_(area), caps_(caps), message_(std::move(message)) {}

DisplayTestRenderer::~DisplayTestRenderer() { ReleaseTestObjects(); }

// Overlay support needs both an overlay and overlay stretching.
bool DisplayTestRenderer::hasOverlaySupport() const { return caps_.overlay && caps_.overlayStretch; }

// Fails only when caps_.createFails is set. Missing overlay support is only reported, and
// CreateTestSurfaces then stops only when caps_.overlay itself is missing.
bool DisplayTestRenderer::CreateOverlayDevice() {
    if (caps_.createFails) return false;
    device_ = true;
    if (!hasOverlaySupport()) message_(" not support overlay");
    return true;
}

void DisplayTestRenderer::Run() {
    if (mode_ == DisplayTestMode::Direct3D) {
        gl_ = std::make_unique<OpenGlBlockPath>(message_);
        if (!gl_->CreateTestDevice() || !gl_->CreateTestQuad()) return;
        // Splits the area's width into four equal columns, each kBlockSize high. A 410-pixel area
        // gives q = 102, columns starting at 0, 102, 204 and 306, and 2 pixels left uncovered.
        const int q = area_->width() / 4;
        for (int i = 0; i < 4; ++i) destinations_[static_cast<size_t>(i)] = QRect(q * i, 0, q, kBlockSize);
        if (!gl_->CreateTestSurfaces()) return;
        // Earlier blocks are removed only once every GL object exists, so a run that fails before
        // this point leaves the area as it was.
        area_->ClearPresented();
        for (int i = 0; i < 4; ++i) {
            gl_->UploadBlockD3D(i, TestPatternBlock(i));
            area_->PresentBlock(gl_->PresentBlockD3D(i), destinations_[static_cast<size_t>(i)]);
            ++blocksDrawn_;
        }
        return;
    }
    if (!CreateOverlayDevice()) return;
    if (!CreateTestSurfaces()) return;
    ShowOverlay();
}

bool DisplayTestRenderer::CreateTestSurfaces() {
    if (caps_.primaryFails) return false;
    primary_ = true;
    if (!caps_.overlay || caps_.overlaySurfaceFails) return false;
    // Four blocks side by side in YUY2: each row holds 4 × kBlockSize pixels at 2 bytes each, and
    // there are kBlockSize rows.
    overlaySurface_.assign(static_cast<size_t>(4 * kBlockSize * 2 * kBlockSize), 0);
    // With a destination colour key the overlay shows only where the screen has the key colour;
    // otherwise a clipper on the area keeps it inside the area.
    keyOverride_ = caps_.destColourKey;
    // DirectDrawGen keeps one block surface for all blocks and copies each pattern into it.
    // DirectDrawAcc sets the surface to the pattern itself and empties it after each blit.
    if (mode_ == DisplayTestMode::DirectDrawGen) {
        if (caps_.blockSurfaceFails) return false;
        blockSurface_.assign(kBlockBytes, 0);
    }
    for (int i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t> block = TestPatternBlock(i);
        if (mode_ == DisplayTestMode::DirectDrawGen) {
            UploadBlockDD(block);
        } else {
            // The system-memory surface is laid over the program's own buffer.
            if (caps_.blockSurfaceFails) {
                // This skips only this block, leaving its quarter of the overlay at zero bytes; in
                // DirectDrawGen the same flag failed the whole step above.
                message_("Blt failed");
                continue;
            }
            blockSurface_ = block;
        }
        BlitBlock(i);
        if (mode_ == DisplayTestMode::DirectDrawAcc) blockSurface_.clear();
    }
    // Returns true even when blits failed; only failures before the loop keep Run from showing the
    // overlay.
    return true;
}

// Copies kBlockSize rows of kBlockSize * 2 bytes (two bytes per pixel).
void DisplayTestRenderer::UploadBlockDD(const std::vector<std::uint8_t>& block) {
    constexpr int pitch = kBlockSize * 2;
    for (int row = 0; row < kBlockSize; ++row)
        std::memcpy(blockSurface_.data() + row * pitch, block.data() + row * pitch, pitch);
}

// Copies block i into the i-th quarter of every overlay row: row r of block 2 lands at r *
// overlayPitch + 2 * blockPitch. A failed blit is reported and not counted.
void DisplayTestRenderer::BlitBlock(int i) {
    if (caps_.bltFails) {
        message_("Blt failed");
        return;
    }
    constexpr int blockPitch = kBlockSize * 2;
    const int overlayPitch = 4 * kBlockSize * 2;
    for (int row = 0; row < kBlockSize; ++row)
        std::memcpy(overlaySurface_.data() + row * overlayPitch + i * blockPitch,
                    blockSurface_.data() + row * blockPitch, blockPitch);
    ++blocksDrawn_;
}

// Does nothing until CreateTestSurfaces has set primary_; a zero-height area has its overlay
// removed instead.
void DisplayTestRenderer::ShowOverlay() {
    if (!primary_) return;
    if (area_->height() <= 0) {
        area_->HideOverlay();
        return;
    }
    if (caps_.updateFails) {
        message_("update err");
        return;
    }
    // Converts the overlay using overlaySource_'s width and height, with two bytes per pixel as
    // the row pitch. The overlay is keyed only when a destination colour key exists.
    area_->ShowOverlay(Yuy2ToImage(overlaySurface_.data(), overlaySource_.width(), overlaySource_.height(),
                                   overlaySource_.width() * 2),
                       keyOverride_);
}

// Hides the overlay only when one was built and an area exists. It then empties both surfaces and
// flags and destroys the GL path, so a second call finds nothing left to hide.
void DisplayTestRenderer::ReleaseTestObjects() {
    if (!overlaySurface_.empty() && area_ != nullptr) area_->HideOverlay();
    overlaySurface_.clear();
    blockSurface_.clear();
    primary_ = false;
    device_ = false;
    gl_.reset();
}

}  // namespace dvr::setup
