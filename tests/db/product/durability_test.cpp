#include <unistd.h>

#include "database_test.h"
#include "tests/support/loop_volume.h"

namespace test {
namespace {

constexpr int kFiles = 30;

// The product database on a volume of its own, which can be cut off as by a power failure.
class PowerCut : public DatabaseTest {
protected:
    std::string folder() const { return at("Applications/P"); }

    // What the volume would hold after a power cut now: the recorded products and the product's files.
    std::pair<std::string, size_t> afterPowerCut(const std::string& name) {
        const auto cut = volume_.afterPowerCut(cuts_.path() + "/" + name);
        if (!cut || !*cut) throw std::runtime_error("no copy of the volume");
        const std::string copy = cut->path() + file().substr(root().size());
        const std::string products = sqlite(copy, "SELECT SAPCode FROM product_installation_info ORDER BY 1");
        const std::string files = cut->path() + folder().substr(root().size());
        const auto entries =
            exists(files) ? std::distance(std::filesystem::directory_iterator(files), {}) : 0;
        return {products, static_cast<size_t>(entries)};
    }

    static void record(TAVDBWrapperStatus (*change)(const char*, const char*, const char*,
                                                    NBProcessorFamily)) {
        const Session session;
        ASSERT_EQ(tavDbBeginTransaction(session, "t"), kTAVDBSuccess);
        ASSERT_EQ(change(session, "P", "1.0", k64), kTAVDBSuccess);
        ASSERT_EQ(tavDbEndTransaction(session, "t"), kTAVDBSuccess);
    }

    static TAVDBWrapperStatus addInstalled(const char* session, const char* sapCode, const char* version,
                                           NBProcessorFamily family) {
        return tavDbAddProduct(session, sapCode, version, family, kNBStatusInstalled);
    }

    const ScratchFolder cuts_;
    const LoopVolume volume_{root(), 32 << 20};
};

// Files reach the disk before the record that names them, and the record counts once its commit returns.
TEST_F(PowerCut, TheLastCommitOfAnInstallAndOfAnUninstallIsOnTheDisk) {
    SKIP_UNLESS_ROOT();
    if (!volume_) GTEST_SKIP() << "no loop device";
    std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
    ASSERT_EQ(tavDbAddProduct(Session(), "Base", "1.0", k64, kNBStatusInstalled), kTAVDBSuccess);

    for (int i = 0; i < kFiles; ++i) {
        writeFile(folder() + "/" + std::to_string(i), "content");
    }
    sync();
    record(addInstalled);
    EXPECT_EQ(afterPowerCut("installed"), std::pair(std::string("Base\nP\n"), size_t{kFiles}));

    std::filesystem::remove_all(folder());
    sync();
    record(tavDbDeleteProduct);
    EXPECT_EQ(afterPowerCut("uninstalled"), std::pair(std::string("Base\n"), size_t{0}));
}

}  // namespace
}  // namespace test
