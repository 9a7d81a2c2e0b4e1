#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/sample_product.h"

namespace test {

// A driver XML. Empty fields are left out.
struct Request {
    struct Product {
        std::string code{};
        std::string version{};
        std::string baseVersion{};
        std::string platform = "osx10-64";
        std::string esdDirectory{};
    };

    Product product{};
    std::vector<Product> dependencies{};
    std::map<std::string, std::string> properties{};

    // Copies with one more property or dependency.
    Request with(const std::string& property, const std::string& value) const;
    Request needing(const Request& dependency) const;

    std::string xml() const;
};

// For a query, a launch, a repair or an uninstall.
Request byVersion(const SampleProduct& product);
Request byBaseVersion(const SampleProduct& product);

}  // namespace test
