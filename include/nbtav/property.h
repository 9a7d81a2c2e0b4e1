#ifndef NBTAV_PROPERTY_H
#define NBTAV_PROPERTY_H

#include <map>
#include <string>
#include <string_view>

#include "nbtav/export.h"

// A string-to-string bag whose values can be named in texts by bracketed tokens: "[INSTALLDIR]/Contents".
// Whoever shares a bag between threads guards it.
class NBTAV_EXPORT NBProperty {
public:
    using Map = std::map<std::string, std::string>;

    // The value of a property that exists but cannot be used, such as a folder that this system lacks.
    static constexpr std::string_view kErrorValue = "<<ERROR>>";

    NBProperty() = default;
    explicit NBProperty(Map properties);
    NBProperty(const NBProperty&) = default;
    NBProperty(NBProperty&&) = default;
    NBProperty& operator=(const NBProperty&) = default;
    NBProperty& operator=(NBProperty&&) = default;
    virtual ~NBProperty();

    // Leaves `value` alone when the key is absent.
    virtual bool getProperty(const std::string& key, std::string& value) const;

    // Empty when the key is absent.
    virtual const std::string& getProperty(const std::string& key) const;
    virtual std::string getExpandedProperty(const std::string& key) const;

    // These overwrite what is there.
    virtual void setProperty(const std::string& key, const std::string& value);
    virtual void mergeProperties(const NBProperty& other);
    virtual void mergeProperties(const Map& properties);

    virtual Map getAllProperties() const;

    // Writes through it bypass the case rule.
    virtual Map* getPropertyMap();

    // Replaces the tokens of `text`, those inside inserted values too, and stops after 32. An unknown token
    // stays in place, since file names hold brackets; one whose value is kErrorValue ends the expansion.
    // False if either was met.
    //
    // Constness picks the form: a string that can be changed is changed.
    virtual bool expand(std::string& text) const;
    [[nodiscard]] virtual std::string expand(const std::string& text) const;

    // "InstallLang", or "en_US" when that is absent.
    virtual std::string getInstallLanguage() const;

    // Expands every value of this bag, or of `values`.
    void expand();
    void expand(Map& values) const;

    // The key as given, else in lower case when case is ignored. The map's end when there is neither.
    Map::const_iterator find(const std::string& key) const;

    // While this is on, keys are stored in lower case. Switching it on converts those already there.
    void setIgnoreCase(bool ignoreCase);

    // Whether the key was there.
    bool removeProperty(const std::string& key);

private:
    Map properties_;
    bool ignoreCase_ = false;
};

#endif
