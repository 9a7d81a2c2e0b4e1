/*
 * Drives the library as a host would, with products written to ESD folders or to a site that nginx
 * serves. `onMedia` and `online` write a product and return the request that the workflow calls
 * take; `filesOf`, `leftovers` and `sql` then show what those calls left behind. Server and
 * session are made on demand and kept, until `endSession` in the session's case.
 */
#include "tests/host/end_to_end_test.h"

#include <iostream>

#include "tests/support/sqlite_shell.h"
#include "tests/support/validation_data.h"

namespace test {

namespace fs = std::filesystem;

EndToEndTest::~EndToEndTest() {
    // Ending the session first lets the log printed below include its end. The working directory
    // is restored before the scratch folders, which are destroyed after this body.
    session_.reset();
    fs::current_path(workingDirectory_);
    if (HasFailure()) std::cerr << log_.text();
}

Request EndToEndTest::onMedia(const SampleProduct& product) {
    Request request = byVersion(product);
    request.product.esdDirectory = newFolder();
    writeEsdFolder(product, request.product.esdDirectory);
    return request;
}

Request EndToEndTest::online(const SampleProduct& product) {
    return online(product, nginx().url());
}

Request EndToEndTest::online(const SampleProduct& product, std::string url) {
    if (url.ends_with('/')) url.pop_back();
    const std::string folder = site() + "/" + placeOf(product);
    writeEsdFolder(product, folder, url + "/" + placeOf(product));
    for (const SamplePackage& package : product.packages) {
        const std::string stem = folder + "/" + package.name;
        // The data is computed from the stored archive, so the ESD folder must be written first.
        // Core.zip gets Core.xml beside it.
        writeFile(stem + ".xml", validationDataOf(stem + ".zip"));
    }
    return byVersion(product).with("TuvorPackageServiceURL", url);
}

std::string EndToEndTest::newFolder() {
    const std::string path = outside_.path() + "/" + std::to_string(++folderCount_);
    fs::create_directory(path);
    return path;
}

std::string EndToEndTest::placeOf(const SampleProduct& product) {
    return product.code + "/" + product.version + "/" + product.platform;
}

Nginx& EndToEndTest::nginx() {
    return nginx_ ? *nginx_ : nginx_.emplace(site());
}

Session& EndToEndTest::session() {
    return session_ ? *session_ : session_.emplace();
}

void EndToEndTest::endSession() {
    session().terminate();
    session_.reset();
}

nbtavStatus EndToEndTest::launch(const Request& request) {
    return nbtavLaunchProduct(session().id(), request.xml().c_str(), nullptr);
}

bool EndToEndTest::isInstalled(const Request& request) {
    // Neither answer is -1, so a call that leaves the value unset fails the check below.
    int installed = -1;
    EXPECT_EQ(nbtavGetProductInstallStatus(session().id(), request.xml().c_str(), &installed), NBTAV_OK);
    EXPECT_THAT(installed, testing::AnyOf(0, 1));
    return installed == 1;
}

Tree EndToEndTest::filesOf(const SampleProduct& product) const {
    return exists(folderOf(product)) ? treeOf(folderOf(product)) : Tree{};
}

std::vector<std::string> EndToEndTest::leftovers() const {
    std::vector<std::string> paths;
    for (const auto& [path, content] : treeOf(root())) {
        // Matches parts of paths, so "/nbtav.db" also covers "/nbtav.db-journal" beside it.
        const bool isBookkeeping = path.find("/Logs/") != path.npos || path.find("/nbtav.db") != path.npos;
        if (content != "<folder>" && !isBookkeeping) paths.push_back(path);
    }
    return paths;
}

std::string EndToEndTest::sql(const std::string& statement) const {
    return sqlite(at("Library/Application Support/Kelvo/mirt/nbtav.db"), statement);
}

void EndToEndTest::refuseProductRecords(bool refuse) {
    // Turn this on and off by turns: SQLite reports an error for a trigger that already exists, or
    // for dropping one that does not.
    sql(refuse ? "CREATE TRIGGER refuse BEFORE INSERT ON product_installation_info "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"
               : "DROP TRIGGER refuse");
}

}  // namespace test
