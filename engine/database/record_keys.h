#pragma once

#include <string>

namespace NB {

// Names a product in the database.
struct productInfoStruct {
    std::string sapCode;
    std::string version;
    std::string platform;

    bool operator==(const productInfoStruct&) const = default;
};
using ProductKey = productInfoStruct;

// Names a package in the database.
struct PackageKey {
    ProductKey product;
    std::string name;
    std::string version;
};

}  // namespace NB
