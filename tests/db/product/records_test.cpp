/*
 * Exercises the records of products, packages, key-value details and references through the C
 * functions, and checks them both by those functions and by raw SQL on the file. The fixture's
 * session is shared by its helpers, which add products with one package each and link them to one
 * another. The later tests delete a product together with what it needs and check how far that
 * spreads: not to products still needed elsewhere, not endlessly around a cycle, and not past a
 * first failure. Triggers, a view and a dropped table provoke the failures.
 */
#include "database_test.h"

namespace test {
namespace {

class Records : public DatabaseTest {
protected:
    // A product with one package.
    void install(const char* sapCode, const char* version = "1") {
        ASSERT_EQ(tavDbAddProduct(session, sapCode, version, k64, kNBStatusInstalled), kTAVDBSuccess);
        ASSERT_EQ(tavDbAddPackage(session, sapCode, version, k64, "core", version, true), kTAVDBSuccess);
    }
    // sapCode is the product that needs the other one. In the stored row it fills the Referencing
    // columns, while dependent goes into SAPCode.
    void link(const char* sapCode, const char* dependent) {
        ASSERT_EQ(tavDbAddDependentProduct(session, sapCode, "1", k64, dependent, "1", k64), kTAVDBSuccess);
    }
    void setMeta(const char* sapCode, const char* version, ProductMetaInfoKey key, const char* value) {
        ASSERT_EQ(tavDbAddProductMetaInfo(session, sapCode, version, k64, key, value, false), kTAVDBSuccess);
    }

    // What a list function hands out, as "A 1 [status], ...", or else its result.
    template <class... Args>
    std::string listed(auto function, Args... args) {
        // On success the function hands out an array of pointers and a pointer to its length. On
        // failure both must still be null, and the status number is returned as text, such as "10"
        // when there are no products.
        NBProdRefStruct** list = nullptr;
        int* count = nullptr;
        if (const TAVDBWrapperStatus status = function(session, args..., &list, &count)) {
            EXPECT_TRUE(!list && !count);
            return std::to_string(status);
        }
        std::string text;
        for (int i = 0; i < *count; ++i) {
            EXPECT_EQ(list[i]->processorFamily, k64);
            text += std::string(i ? ", " : "") + list[i]->sapCode + " " + list[i]->productVersion + " [" +
                    list[i]->typeOrStatus + "]";
        }
        return text;
    }

    // The inner query sorts the rows before group_concat joins them, giving for example "A1 B1".
    // Over an empty table the aggregate still yields one null row, which prints as a blank line,
    // so an empty table is expected as "\n" and not as "".
    std::string recordedIn(const std::string& table) const {
        return sql("SELECT group_concat(SAPCode || ProductVersion, ' ') FROM (SELECT * FROM " + table +
                   " ORDER BY SAPCode, ProductVersion)");
    }

    // Makes reading `table` fail while writing it still works.
    void breakReadsOf(const std::string& table) {
        // The table is renamed and a view takes its name. The filter asks for abs of the smallest
        // 64-bit integer, which has no positive counterpart, so SQLite raises an overflow error on
        // reading. Inserts go to the trigger instead, which overwrites Value in every hidden row,
        // so a write that should not happen leaves a visible trace.
        sql("ALTER TABLE " + table + " RENAME TO hidden; CREATE VIEW " + table +
            " AS SELECT * FROM hidden WHERE abs(-9223372036854775807 - 1); CREATE TRIGGER overwrite INSTEAD "
            "OF INSERT ON " +
            table + " BEGIN UPDATE hidden SET Value = new.Value; END");
    }

    Session session;
};

TEST_F(Records, QuotesInAnyTextAreStoredAndFoundExactly) {
    // Holds both kinds of quote and a statement that would drop tav_meta if the text were pasted
    // into SQL unescaped. It serves as the value of every text argument, the transaction's name
    // included.
    const char* odd = "a'b\"c'); DROP TABLE tav_meta; --";
    ASSERT_EQ(tavDbBeginTransaction(session, odd), kTAVDBSuccess);
    EXPECT_EQ(tavDbAddProduct(session, odd, odd, k32, kNBStatusNotInstalled), kTAVDBSuccess);
    // Adding the same product again replaces its status and makes no second row: the dump below
    // has one product row, ending in 1 for installed.
    EXPECT_EQ(tavDbAddProduct(session, odd, odd, k32, kNBStatusInstalled), kTAVDBSuccess);
    EXPECT_EQ(tavDbAddProductMetaInfoC(session, odd, odd, k32, odd, odd, false), kTAVDBSuccess);
    EXPECT_EQ(tavDbAddPackage(session, odd, odd, k32, odd, odd, true), kTAVDBSuccess);
    EXPECT_EQ(tavDbAddPackageMetaInfoC(session, odd, odd, k32, odd, odd, odd, odd, false), kTAVDBSuccess);
    EXPECT_EQ(tavDbAddDependentProduct(session, odd, odd, k32, odd, odd, k64), kTAVDBSuccess);
    ASSERT_EQ(tavDbEndTransaction(session, odd), kTAVDBSuccess);

    const char* everything =
        "SELECT * FROM product_installation_info; SELECT * FROM product_installation_meta_info;"
        "SELECT * FROM package_installation_info; SELECT * FROM package_installation_meta_info;"
        "SELECT * FROM Package_reference_info; SELECT * FROM product_reference_info";
    // The sqlite output separates columns by a bar. The two reference tables begin with what is
    // referred to, the package or the 64Bit product, followed by the 32Bit product that refers to
    // it. Their last column, Type, is empty, which is why these lines end in a bar.
    const std::string pair = std::string(odd) + "|" + odd;
    const std::string product = pair + "|32Bit|";
    EXPECT_EQ(sql(everything), product + "1\n" + product + pair + "\n" + product + pair + "\n" + product +
                                   pair + "|" + pair + "\n" + pair + "|" + product + "\n" + pair + "|64Bit|" +
                                   product + "\n");

    char* value = nullptr;
    EXPECT_EQ(tavDbGetPackageMetaInfoC(session, odd, odd, k32, odd, odd, odd, &value), kTAVDBSuccess);
    EXPECT_STREQ(value, odd);
    // Pasted into a comparison unescaped, this key would make the condition true for all rows. It
    // must match nothing, and value then becomes an empty string instead of keeping the earlier
    // text.
    EXPECT_EQ(tavDbGetProductMetaInfoC(session, odd, odd, k32, "' OR ''='", &value), kTAVDBNotFound);
    EXPECT_STREQ(value, "");

    EXPECT_EQ(tavDbDeletePackage(session, odd, odd, k32, odd, odd), kTAVDBSuccess);
    // After the package is gone, deleting the product has to take its details and its outgoing
    // link along, so that all six tables end up empty.
    EXPECT_EQ(tavDbDeleteProduct(session, odd, odd, k32), kTAVDBSuccess);
    EXPECT_EQ(sql(everything), "");
}

TEST_F(Records, NumberedKeysAreStoredUnderTheirNames) {
    tavDbBeginTransaction(session, "t");
    // Keys 0 to 8 have names in both lists. Key 9 lies one past them and is still stored, under an
    // empty name.
    for (unsigned key = 0; key <= 9; ++key) {
        const std::string value = std::to_string(key);
        setMeta("A", "1", ProductMetaInfoKey{key}, value.c_str());
        tavDbAddPackageMetaInfo(session, "A", "1", k64, "p", "1", PackageMetaInfoKey{key}, value.c_str(),
                                false);
    }
    tavDbEndTransaction(session, "t");

    // Each value is the number of its key, and single digits sort the same as text and as numbers,
    // so the names come back in key order. The blank line at the end is key 9.
    EXPECT_EQ(sql("SELECT Key FROM product_installation_meta_info ORDER BY Value"),
              "AppLaunch\nInstallLang\nLatestInstalledVersion\nBaseVersion\nPlatform\nConflictingProcesses\n"
              "ConflictingProcessesXML\nName\nBuildVersion\n\n");
    EXPECT_EQ(
        sql("SELECT Key FROM package_installation_meta_info ORDER BY Value"),
        "Type\nSequenceNumber\nUninstallTAVX\nUninstallTAVXHash\nRepairTAVX\nRepairTAVXHash\nInstallSize\n"
        "ProcessorFamily\nTargetFolderList\n\n");

    char* value = nullptr;
    // InstallSize is the seventh package key, so its number is 6, and so is the value stored under
    // it.
    tavDbGetPackageMetaInfo(session, "A", "1", k64, "p", "1", kPackageMetaInstallSize, &value);
    EXPECT_STREQ(value, "6");
}

TEST_F(Records, AnIncompleteNameIsRefusedRatherThanMatchingEverything) {
    install("A");
    char* text = nullptr;
    // Each call has something missing or out of range: a null name, key or value, an invalid
    // family, a status of 4, or no place for the output.
    const TAVDBWrapperStatus results[] = {
        tavDbDeleteProduct(session, nullptr, "1", k64),
        tavDbDeleteProduct(session, "A", "1", kNBFamilyInvalid),
        tavDbDeleteTopLevelProduct(session, "A", nullptr, k64),
        tavDbDeletePackage(session, "A", "1", k64, "core", nullptr),
        tavDbDeleteDependentProduct(session, "A", "1", k64, nullptr, "1", k64),
        tavDbAddProduct(session, "A", "1", k64, NBInstallStatus{4}),
        tavDbAddProductMetaInfoC(session, "A", "1", k64, nullptr, "value", false),
        tavDbAddPackageMetaInfoC(session, "A", "1", k64, "core", "1", "key", nullptr, false),
        tavDbGetPackageInstallStatus(session, "A", "1", k64, "core", "1", nullptr),
        tavDbGetProductMetaInfoC(session, "A", "1", k64, "key", nullptr),
        tavDbGetProductInstalledVersions(session, "A", kNBFamilyInvalid, nullptr, &text),
        tavDbGetAllProducts(session, nullptr, nullptr),
        tavDbBeginTransaction(session, nullptr),
    };
    EXPECT_THAT(results, testing::Each(kTAVDBInvalidArgument));
    // The rows of A are still there, so no refused delete ran with the missing part simply left
    // out of its condition.
    EXPECT_EQ(recordedIn("product_installation_info"), "A1\n");
    EXPECT_EQ(recordedIn("package_installation_info"), "A1\n");
}

TEST_F(Records, AppendingPutsWhatIsNewInFront) {
    // Each step builds on the value left by the one before. The third changes nothing because
    // "1.0" occurs within "11.0.1": what counts is whether the text is contained, not whether it
    // is an entry of its own.
    const std::pair<const char*, const char*> steps[] = {
        {"11.0.1", "11.0.1"}, {"it's", "it's,11.0.1"}, {"1.0", "it's,11.0.1"}, {"B", "B,it's,11.0.1"}};
    for (const auto& [value, expected] : steps) {
        char* stored = nullptr;
        EXPECT_EQ(tavDbAddProductMetaInfo(session, "A", "1", k64, kProductMetaInstallLang, value, true),
                  kTAVDBSuccess);
        tavDbGetProductMetaInfo(session, "A", "1", k64, kProductMetaInstallLang, &stored);
        EXPECT_STREQ(stored, expected);
    }
}

TEST_F(Records, AppendingToAValueThatCannotBeReadWritesNothing) {
    const auto append = [&](const char* value) {
        return tavDbAddPackageMetaInfo(session, "A", "1", k64, "p", "1", kPackageMetaTargetFolderList, value,
                                       true);
    };
    ASSERT_EQ(append("/first"), kTAVDBSuccess);
    breakReadsOf("package_installation_meta_info");

    // Appending depends on the old value. If the failed read were taken for "no value yet", the
    // insert would replace "/first" by "/second" in the hidden table.
    EXPECT_EQ(append("/second"), kTAVDBFailure);
    EXPECT_EQ(sql("SELECT Value FROM hidden"), "/first\n");
}

TEST_F(Records, PackagesAreListedByProductAndSharedOnesByName) {
    install("A");
    install("B");
    // C has the same package without sharing it, and A gets a second one under the other family,
    // so the checks below can tell product, family and sharing apart.
    tavDbAddPackage(session, "C", "1", k64, "core", "1", false);
    tavDbAddPackage(session, "A", "1", k32, "extra", "2", false);

    NBInstallStatus status = kNBStatusUnknown;
    EXPECT_EQ(tavDbGetPackageInstallStatus(session, "A", "1", k32, "extra", "2", &status), kTAVDBSuccess);
    EXPECT_EQ(status, kNBStatusInstalled);
    // The package exists only for the 32-bit family. Asking for the 64-bit one succeeds with a
    // status of not installed; it does not give not found.
    EXPECT_EQ(tavDbGetPackageInstallStatus(session, "A", "1", k64, "extra", "2", &status), kTAVDBSuccess);
    EXPECT_EQ(status, kNBStatusNotInstalled);

    NBProdStruct* product = nullptr;
    EXPECT_EQ(tavDbGetInstalledPackagesForProduct(session, "A", "2", k64, &product), kTAVDBNotFound);
    ASSERT_EQ(tavDbGetInstalledPackagesForProduct(session, "A", "1", k32, &product), kTAVDBSuccess);
    NBProdStruct* anyFamily = nullptr;
    // Family 5 does not narrow the search, so the 64-bit "core" and the 32-bit "extra" are both
    // counted.
    ASSERT_EQ(tavDbGetInstalledPackagesForProduct(session, "A", "1", NBProcessorFamily{5}, &anyFamily),
              kTAVDBSuccess);
    EXPECT_EQ(anyFamily->packageCount, 2);
    ASSERT_EQ(product->packageCount, 1);
    EXPECT_STREQ(product->sapCode, "A");
    EXPECT_STREQ(product->packages[0]->packageName, "extra");
    EXPECT_STREQ(product->packages[0]->packageVersion, "2");

    NBProdRefStruct* users = nullptr;
    int* count = nullptr;
    // Unlike the product lists, this one comes as a single block of structs, indexed directly. C
    // is absent because its package was added as not shared.
    ASSERT_EQ(tavDbGetPackageDependentProductList(session, "core", "1", &users, &count), kTAVDBSuccess);
    ASSERT_EQ(*count, 2);
    EXPECT_STREQ(users[0].sapCode, "A");
    EXPECT_STREQ(users[1].sapCode, "B");
}

TEST_F(Records, LinksAreListedInBothDirections) {
    // With no products the status is 10, while a query that cannot run gives 12 at the end of this
    // test; callers can tell the two apart.
    EXPECT_EQ(listed(tavDbGetAllProducts), "10");
    install("A");
    install("B");
    install("C");
    link("A", "B");
    link("A", "C");
    link("B", "C");

    EXPECT_EQ(listed(tavDbGetAllProducts), "A 1 [1], B 1 [1], C 1 [1]");
    // Top level means that no other product refers to it, which here is true of A alone.
    EXPECT_EQ(listed(tavDbGetAllTopLevelProducts), "A 1 [1]");
    // For links the bracket holds the link's type, empty here, where the product lists show the
    // status.
    EXPECT_EQ(listed(tavDbGetProductDependentProductList, "A", "1", k64), "B 1 [], C 1 []");
    EXPECT_EQ(listed(tavDbGetProductReferenceProductList, "C", "1", k64), "A 1 [], B 1 []");

    // Deleting B drops its own link to C but keeps the link from A to B. C is then needed by A
    // alone and becomes top level once that link is deleted too.
    EXPECT_EQ(tavDbDeleteProduct(session, "B", "1", k64), kTAVDBSuccess);
    EXPECT_EQ(listed(tavDbGetProductReferenceProductList, "B", "1", k64), "A 1 []");
    EXPECT_EQ(tavDbDeleteDependentProduct(session, "A", "1", k64, "C", "1", k64), kTAVDBSuccess);
    EXPECT_EQ(listed(tavDbGetAllTopLevelProducts), "A 1 [1], C 1 [1]");

    sql("DROP TABLE product_reference_info");
    EXPECT_EQ(listed(tavDbGetAllTopLevelProducts), "12");
}

TEST_F(Records, ARowOfAnUnknownFamilyFailsNoListAndNoCascade) {
    install("A");
    install("B");
    // Neither NULL nor "ARM" is a family that the lists can hand out, so they pass over both rows
    // and still succeed. The reference row says that A needs Arm.
    sql("INSERT INTO product_installation_info VALUES ('Null', '1', NULL, 1), ('Arm', '1', 'ARM', 1);"
        "INSERT INTO product_reference_info VALUES ('Arm', '1', 'ARM', 'A', '1', '64Bit', '')");
    EXPECT_EQ(listed(tavDbGetAllTopLevelProducts), "A 1 [1], B 1 [1]");

    // The link from A to Arm goes with A, but the cascade does not follow it, so the product row
    // of Arm stays.
    EXPECT_EQ(tavDbDeleteTopLevelProduct(session, "A", "1", k64), kTAVDBSuccess);
    EXPECT_EQ(recordedIn("product_installation_info"), "Arm1 B1 Null1\n");
    EXPECT_EQ(recordedIn("product_reference_info"), "\n");
}

TEST_F(Records, TheCascadeTakesOnlyWhatNoOtherProductNeeds) {
    tavDbBeginTransaction(session, "t");
    for (const char* sapCode : {"App", "Other", "Own", "Shared"}) {
        install(sapCode);
    }
    install("Own", "2");
    // The two versions of Own point at each other, 1 to its latest version and 2 to its base
    // version. App is linked to version 1 only, so these entries are the sole way from there to
    // version 2.
    setMeta("Own", "1", kProductMetaLatestInstalledVersion, "2");
    setMeta("Own", "2", kProductMetaBaseVersion, "1");
    link("App", "Own");
    link("App", "Shared");
    link("Other", "Shared");

    EXPECT_EQ(tavDbDeleteTopLevelProduct(session, "App", "1", k64), kTAVDBSuccess);
    tavDbEndTransaction(session, "t");

    // Own was needed by App alone and goes in both versions; Shared stays because Other still
    // needs it.
    EXPECT_EQ(recordedIn("product_installation_info"), "Other1 Shared1\n");
    EXPECT_EQ(recordedIn("product_installation_meta_info"), "\n");
    // Of the two packages of Own, the one of version 2 is deleted and the one of version 1 keeps
    // its row.
    EXPECT_EQ(recordedIn("package_installation_info"), "Other1 Own1 Shared1\n");
    EXPECT_EQ(sql("SELECT ReferencingSAPCode, SAPCode FROM product_reference_info"), "Other|Shared\n");
}

TEST_F(Records, TheCascadeEndsInACycle) {
    tavDbBeginTransaction(session, "t");
    for (const char* sapCode : {"A", "B", "Self"}) {
        install(sapCode);
    }
    // Following links without regard to what was already taken would never end here. A is also
    // needed by B, yet deleting it by name must succeed.
    link("A", "B");
    link("B", "A");
    link("Self", "Self");

    EXPECT_EQ(tavDbDeleteTopLevelProduct(session, "A", "1", k64), kTAVDBSuccess);
    EXPECT_EQ(tavDbDeleteTopLevelProduct(session, "Self", "1", k64), kTAVDBSuccess);
    EXPECT_EQ(listed(tavDbGetAllProducts), "10");
}

TEST_F(Records, TheCascadeStopsAtItsFirstFailure) {
    install("A");
    install("B");
    link("A", "B");
    // Only the package of B is protected, so the failure comes from the dependent product and not
    // from the one named in the call.
    sql("CREATE TRIGGER keep BEFORE DELETE ON package_installation_info WHEN old.SAPCode = 'B' "
        "BEGIN SELECT raise(ABORT, 'kept'); END");

    EXPECT_EQ(tavDbDeleteTopLevelProduct(session, "A", "1", k64), kTAVDBConstraint);
    // Both product rows and the link, listed under B as the product referred to, are still there,
    // although the test opened no transaction of its own.
    EXPECT_EQ(recordedIn("product_installation_info"), "A1 B1\n");
    EXPECT_EQ(recordedIn("product_reference_info"), "B1\n");
}

}  // namespace
}  // namespace test
