#pragma once

#include <gmock/gmock.h>

#include <filesystem>
#include <optional>

#include "tests/host/session.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx.h"
#include "tests/support/scratch_root.h"

namespace test {

// A host under a scratch root, with products on local media and on a server:
//
//     const SampleProduct product{.packages = {{"Core", {{"tool", "bytes"}}}}};
//     ASSERT_EQ(install(online(product)), NBTAV_OK);
//     EXPECT_EQ(filesOf(product), (Tree{{"tool", "bytes"}}));
//
// The session and the server start at their first use, so a test can fork or mount before that. A test that
// fails prints the library's log.
class EndToEndTest : public ScratchRootTest {
protected:
    ~EndToEndTest() override;

    // These write the product and answer the request that installs it: from a new ESD folder, from `nginx()`,
    // or from another server that offers `site()` at `url`.
    Request onMedia(const SampleProduct& product);
    Request online(const SampleProduct& product);
    Request online(const SampleProduct& product, std::string url);

    // Folders outside the root: a new, empty one, and the one that is served.
    std::string newFolder();
    std::string site() const { return outside_.path() + "/site"; }

    // Where `online` puts a product, relative to `site()`.
    static std::string placeOf(const SampleProduct& product);

    Nginx& nginx();
    Session& session();

    // Terminates the session. The next use opens another.
    void endSession();

    nbtavStatus install(const Request& request) { return session().run(nbtavInstallProduct, request); }
    nbtavStatus update(const Request& request) { return session().run(nbtavInstallUpdate, request); }
    nbtavStatus uninstall(const Request& request) { return session().run(nbtavUnInstallProduct, request); }
    nbtavStatus repair(const Request& request) { return session().run(nbtavRepairProduct, request); }
    nbtavStatus download(const Request& request) { return session().run(nbtavDownloadProduct, request); }
    nbtavStatus launch(const Request& request);
    bool isInstalled(const Request& request);
    bool isInstalled(const SampleProduct& product) { return isInstalled(byVersion(product)); }

    // The product's default install directory, and what is in it; nothing when it is missing.
    std::string folderOf(const SampleProduct& product) const { return at("Applications/" + product.name); }
    Tree filesOf(const SampleProduct& product) const;

    // The files and links below the root, without the database and the logs.
    std::vector<std::string> leftovers() const;

    // What `sqlite3` prints for a statement on the product database.
    std::string sql(const std::string& statement) const;

    // While this is on, a workflow puts its packages in place and then fails to record the product. The
    // database must exist.
    void refuseProductRecords(bool refuse);

    LogCapture log_;

private:
    const std::filesystem::path workingDirectory_ = std::filesystem::current_path();
    ScratchFolder outside_;
    int folderCount_ = 0;
    std::optional<Nginx> nginx_;
    std::optional<Session> session_;
};

}  // namespace test
