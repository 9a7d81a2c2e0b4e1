#include "db/product/result_set.h"

#include <algorithm>

namespace TAVWrapper {

int ResultSet::getColumnIndex(const std::string& name) const {
    const auto found = std::ranges::find(columnNames_, name);
    return found == columnNames_.end() ? -1 : static_cast<int>(found - columnNames_.begin());
}

bool ResultSet::getValueAtRowAndColumn(int row, int column, std::string& out) const {
    if (!hasRow(row) || !hasColumn(column)) return false;
    out = records_[row][column];
    return true;
}

bool ResultSet::setValueAtRowAndColumn(int row, int column, const std::string& value) {
    if (!hasRow(row) || !hasColumn(column)) return false;
    records_[row][column] = value;
    return true;
}

bool ResultSet::getValueForKeyAtRow(const std::string& key, int row, std::string& out) const {
    return getValueAtRowAndColumn(row, getColumnIndex(key), out);
}

bool ResultSet::setValueForKeyAtRow(const std::string& key, int row, const std::string& value) {
    return setValueAtRowAndColumn(row, getColumnIndex(key), value);
}

bool ResultSet::getRecordAtIndex(int row, Record& out) const {
    if (!hasRow(row)) return false;
    out = records_[row];
    return true;
}

bool ResultSet::getColumnValues(const std::string& key, std::vector<std::string>& out) const {
    const int column = getColumnIndex(key);
    if (!hasColumn(column)) return false;
    for (const Record& record : records_) {
        out.push_back(record[column]);
    }
    return true;
}

bool ResultSet::getEntityAtRow(int row, Entity& entity) const {
    if (!hasRow(row)) return false;
    for (size_t column = 0; column < columnNames_.size(); ++column) {
        entity.try_emplace(columnNames_[column], records_[row][column]);
    }
    return true;
}

bool ResultSet::addRecord(const Record& record) {
    if (record.size() != columnNames_.size()) return false;
    records_.push_back(record);
    return true;
}

int ResultSet::addNewRecord() {
    records_.emplace_back(columnNames_.size());
    return getNumberOfRows() - 1;
}

}  // namespace TAVWrapper
