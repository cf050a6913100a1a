/*
 * Tests PCI card detection on a fake sysfs tree and the driver page's install flow. AddDevice
 * writes one device folder of text attribute files, on which PciHardwareIds and
 * IsHardwareIdPresent are checked. DriverPageTest builds a DriverInstaller over settings in a
 * temporary tree and records every user message as "text|caption" and diagnostics in a stream. It
 * then drives DriverPageNext and checks the messages, the success flag and what lands in the
 * driver store.
 */
#include "installer/driver_install.h"
#include "installer/pci_devices.h"
#include "installer/tests/test_settings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dvr::installer {
namespace {
namespace fs = std::filesystem;

// Its fields equal FakeDevice's defaults, so a default-built FakeDevice is the card being searched
// for.
constexpr const char* kCardId = "PCI\\VEN_14F1&DEV_8210&SUBSYS_00000000&REV_00";

// The values are kept as raw sysfs text, so a test can supply malformed or missing attributes.
struct FakeDevice {
    const char* vendor = "0x14f1";
    const char* device = "0x8210";
    const char* subsystemVendor = "0x0000";
    const char* subsystemDevice = "0x0000";
    const char* revision = "0x00";
};

// One PCI device folder in the fake sysfs tree; a null field leaves its file out.
void AddDevice(const fs::path& sysfs, const std::string& address, const FakeDevice& d) {
    const fs::path folder = sysfs / "bus/pci/devices" / address;
    fs::create_directories(folder);
    auto put = [&](const char* name, const char* value) {
        if (value) test::WriteText(folder / name, std::string(value) + "\n");
    };
    put("vendor", d.vendor);
    put("device", d.device);
    put("subsystem_vendor", d.subsystemVendor);
    put("subsystem_device", d.subsystemDevice);
    put("revision", d.revision);
    // Every device gets the same class file, so no case differs by class.
    test::WriteText(folder / "class", "0x040000\n");
}

TEST(PciDevices, HardwareIdsAsWindowsBuildsThem) {
    PciDevice d;
    d.vendor = 0x1131;
    d.device = 0x7134;
    d.subsystemVendor = 0x16be;
    d.subsystemDevice = 0x0003;
    d.revision = 0x01;
    // The ids run from most to least specific. SUBSYS is the subsystem device followed by the
    // subsystem vendor in uppercase hex: 0x0003 and 0x16be give 000316BE, and the revision is two
    // digits.
    EXPECT_EQ(PciHardwareIds(d), (std::vector<std::string>{
                                     "PCI\\VEN_1131&DEV_7134&SUBSYS_000316BE&REV_01",
                                     "PCI\\VEN_1131&DEV_7134&SUBSYS_000316BE",
                                     "PCI\\VEN_1131&DEV_7134&REV_01",
                                     "PCI\\VEN_1131&DEV_7134",
                                 }));
}

TEST(PciDevices, PresenceOnAFakeTree) {
    // Each case starts from a fresh tree holding a non-matching host bridge at 0000:00:00.0 and
    // places its own devices at 0000:02:0i.0.
    struct Case {
        const char* name;
        std::vector<FakeDevice> devices;  // beside an unrelated host bridge
        bool present;
    } cases[] = {
        {"card present", {FakeDevice{}}, true},
        {"other subsystem", {FakeDevice{.subsystemVendor = "0x107d"}}, false},
        {"other revision", {FakeDevice{.revision = "0x01"}}, false},
        {"other device", {FakeDevice{.device = "0x8800"}}, false},
        {"revision file missing", {FakeDevice{.revision = nullptr}}, false},
        {"garbage in a file", {FakeDevice{.vendor = "banana"}}, false},
        {"broken device before the card", {FakeDevice{.device = nullptr}, FakeDevice{}}, true},
        {"no card at all", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree;
        AddDevice(tree / "sys", "0000:00:00.0", {.vendor = "0x8086", .device = "0x29c0"});
        for (size_t i = 0; i < c.devices.size(); ++i)
            AddDevice(tree / "sys", "0000:02:0" + std::to_string(i) + ".0", c.devices[i]);
        HardwarePresence presence = IsHardwareIdPresent(tree / "sys", kCardId);
        EXPECT_EQ(presence.present, c.present);
        EXPECT_TRUE(presence.error.empty());
    }
    // Identifiers are compared exactly: letter case counts.
    test::TempTree tree;
    AddDevice(tree / "sys", "0000:02:00.0", {});
    EXPECT_FALSE(IsHardwareIdPresent(tree / "sys", "pci\\ven_14f1&dev_8210&subsys_00000000&rev_00").present);
    // The shorter id matches because it is one of the card's less specific ids.
    EXPECT_TRUE(IsHardwareIdPresent(tree / "sys", "PCI\\VEN_14F1&DEV_8210").present);
}

TEST(PciDevices, WithoutSysfsTheCardIsAbsentWithAReason) {
    test::TempTree tree;
    // A missing sysfs root is the one failure that fills error, unlike the per-device failures
    // above.
    HardwarePresence presence = IsHardwareIdPresent(tree / "no-sys", kCardId);
    EXPECT_FALSE(presence.present);
    EXPECT_FALSE(presence.error.empty());
}

class DriverPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings = test::SettingsIn(tree);
        // The medium gets a minimal inf and one driver file. Only the host bridge is in sysfs, so
        // each test that wants the card adds it.
        test::WriteText(settings.medium / "driver/Brindle.inf", "[Version]\nSignature=\"$Windows NT$\"\n");
        test::WriteText(settings.medium / "driver/brindle.sys", "driver");
        AddDevice(settings.sysfsRoot, "0000:00:00.0", {.vendor = "0x8086", .device = "0x29c0"});
    }
    DriverInstaller Installer(DriverUpdate update = {}) {
        return DriverInstaller(
            settings, [this](const UserMessage& m) { shown.push_back(m.text + "|" + m.caption); }, std::move(update),
            &diagnostics);
    }
    // No-card messages carry an empty caption.
    std::string NoCard() const { return std::string(kNoCardText) + "|"; }

    test::TempTree tree;
    InstallerSettings settings;
    std::vector<std::string> shown;
    std::ostringstream diagnostics;
};

TEST_F(DriverPageTest, CardPresentIsRecordedInTheStore) {
    AddDevice(settings.sysfsRoot, "0000:03:00.0", {});
    DriverInstaller installer = Installer();
    // DriverPageNext returns 1 in every case these tests check, failures included.
    EXPECT_EQ(installer.DriverPageNext(DriverChoice::Install, kRecorderCardType), 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(installer.driverUpdateSucceeded());
    // The store folder is named after the hardware id, with the backslash and each ampersand
    // turned into an underscore.
    const fs::path stored = settings.driverStore / "PCI_VEN_14F1_DEV_8210_SUBSYS_00000000_REV_00";
    EXPECT_EQ(test::ReadText(stored / "brindle.sys"), "driver");
    EXPECT_EQ(test::ReadText(stored / "installed-for.txt"), std::string("hardware_id=") + kCardId + "\ninf=Brindle.inf\n");
    // Installing again replaces the recorded package, even one that is already there.
    fs::remove(settings.medium / "driver/brindle.sys");
    // With brindle.sys gone from the medium, the reinstall reports kUpdated and the stored copy no
    // longer has the file, so the folder is replaced rather than merged.
    EXPECT_EQ(installer.InstallDriverForHardwareId(settings.medium / "driver/Brindle.inf", kCardId),
              DriverInstaller::kUpdated);
    EXPECT_FALSE(fs::exists(stored / "brindle.sys"));
}

TEST_F(DriverPageTest, EveryFailedSearchShowsTheNoCardMessage) {
    DriverInstaller installer = Installer();
    installer.DriverPageNext(DriverChoice::Install, kRecorderCardType);
    // A failed search clears the success flag.
    EXPECT_FALSE(installer.driverUpdateSucceeded());
    installer.DriverPageNext(DriverChoice::Install, kRecorderCardType);
    // The message repeats on each attempt, not only the first.
    EXPECT_EQ(shown, (std::vector<std::string>{NoCard(), NoCard()}));
    // Then the card is plugged in: no message, and the flag is set again.
    AddDevice(settings.sysfsRoot, "0000:03:00.0", {});
    installer.DriverPageNext(DriverChoice::Install, kRecorderCardType);
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(installer.driverUpdateSucceeded());
}

TEST_F(DriverPageTest, SkipAndOtherCardTypesDoNothing) {
    DriverInstaller installer = Installer();
    EXPECT_EQ(installer.DriverPageNext(DriverChoice::Skip, kRecorderCardType), 1);
    EXPECT_EQ(installer.DriverPageNext(DriverChoice::Install, 0), 1);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(installer.driverUpdateSucceeded());
    // Neither a skip nor another card type creates the driver store.
    EXPECT_FALSE(fs::exists(settings.driverStore));
}

TEST_F(DriverPageTest, MissingDriverFilesWhetherOrNotTheCardIsThere) {
    fs::remove_all(settings.medium / "driver");
    // The same warning appears with and without the card, and no no-card message, so missing files
    // are detected before the card search.
    for (bool card : {false, true}) {
        if (card) AddDevice(settings.sysfsRoot, "0000:03:00.0", {});
        Installer().DriverPageNext(DriverChoice::Install, kRecorderCardType);
    }
    const std::string missing = std::string(kMissingDriverFilesText) + "|warning";
    EXPECT_EQ(shown, (std::vector<std::string>{missing, missing}));
}

TEST_F(DriverPageTest, FailingInstallShowsUpdateFailed) {
    AddDevice(settings.sysfsRoot, "0000:03:00.0", {});
    int calls = 0;
    // The update callback stands in for the real install. It must be called exactly once with the
    // medium's inf and the card id, and a returned string marks failure.
    DriverInstaller installer = Installer([&](const fs::path& inf, std::string_view id) -> std::optional<std::string> {
        ++calls;
        EXPECT_EQ(inf, settings.medium / "driver/Brindle.inf");
        EXPECT_EQ(id, kCardId);
        return "refused";
    });
    EXPECT_EQ(installer.DriverPageNext(DriverChoice::Install, kRecorderCardType), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kUpdateFailedText) + "|"});
}

TEST_F(DriverPageTest, PackageIsCheckedBeforeItIsRecorded) {
    AddDevice(settings.sysfsRoot, "0000:03:00.0", {});
    // An invalid inf fails the update, and no store folder is left for the card.
    test::WriteText(settings.medium / "driver/Brindle.inf", "not an inf");
    Installer().DriverPageNext(DriverChoice::Install, kRecorderCardType);
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kUpdateFailedText) + "|"});
    EXPECT_FALSE(fs::exists(settings.driverStore / "PCI_VEN_14F1_DEV_8210_SUBSYS_00000000_REV_00"));
}

TEST_F(DriverPageTest, UnreadableDeviceListIsOneLineAndNoCard) {
    settings.sysfsRoot = tree / "no-sys";
    Installer().DriverPageNext(DriverChoice::Install, kRecorderCardType);
    EXPECT_EQ(shown, std::vector<std::string>{NoCard()});
    // rfind(prefix, 0) == 0 checks that the diagnostics start with that line.
    EXPECT_EQ(diagnostics.str().rfind("GetClassDevs(All Present Devices) FAILURE: ", 0), 0u);
}

}  // namespace
}  // namespace dvr::installer
