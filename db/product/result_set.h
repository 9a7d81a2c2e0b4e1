#pragma once

#include <map>
#include <string>
#include <vector>

namespace TAVWrapper {

// Rows of texts under a fixed list of column names. Names are compared exactly, and of two equal ones the
// first counts. An operation that answers false has changed neither the set nor its output.
class ResultSet {
public:
    using Record = std::vector<std::string>;
    using Entity = std::map<std::string, std::string>;

    explicit ResultSet(std::vector<std::string> columnNames) : columnNames_(std::move(columnNames)) {}

    const std::vector<std::string>& getColumnNames() const { return columnNames_; }
    const std::vector<Record>& records() const { return records_; }
    int getNumberOfRows() const { return static_cast<int>(records_.size()); }
    int getNumberOfColumns() const { return static_cast<int>(columnNames_.size()); }

    // -1 if there is no such column.
    int getColumnIndex(const std::string& name) const;

    bool getValueAtRowAndColumn(int row, int column, std::string& out) const;
    bool setValueAtRowAndColumn(int row, int column, const std::string& value);
    bool getValueForKeyAtRow(const std::string& key, int row, std::string& out) const;
    bool setValueForKeyAtRow(const std::string& key, int row, const std::string& value);
    bool getRecordAtIndex(int row, Record& out) const;

    // These add to what the output holds, and replace nothing.
    bool getColumnValues(const std::string& key, std::vector<std::string>& out) const;
    bool getEntityAtRow(int row, Entity& entity) const;

    // False unless `record` has one value for each column.
    bool addRecord(const Record& record);

    // Appends a row of empty texts and returns its index.
    int addNewRecord();

    // Without effect: rows are only ever appended, and only by position.
    bool addRecordAtIndex(const Record& /*record*/, int /*index*/) { return false; }
    bool addEntity(const Entity& /*entity*/) { return false; }

private:
    bool hasRow(int row) const { return row >= 0 && row < getNumberOfRows(); }
    bool hasColumn(int column) const { return column >= 0 && column < getNumberOfColumns(); }

    std::vector<std::string> columnNames_;
    std::vector<Record> records_;
};

}  // namespace TAVWrapper
