#pragma once

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringView>

#include <stdexcept>

namespace loftwing {

// A failure of a recordset operation, with the numbers and texts the program's error
// messages show for the same failures of a Windows recordset.
class RecordsetError : public std::runtime_error {
 public:
  RecordsetError(long number, const QString& description);
  long number() const { return number_; }
  const QString& description() const { return description_; }

 private:
  long number_;
  QString description_;
};

// An in-memory table of text values: fields are appended while it is closed, then it is
// opened and rows are added. Fields are addressed by zero-based index or by name; names
// are compared without regard to case, and a second field of the same name is refused.
// One row is current; past the last row the recordset is at its end (Eof).
class Recordset {
 public:
  static constexpr int kAdBSTR = 8;             // field type: text
  static constexpr int kAdFldUnspecified = -1;  // field attributes
  static constexpr int kAdStateClosed = 0;
  static constexpr int kAdStateOpen = 1;

  // A read view of one field of the recordset, valid while the recordset lives.
  class Field {
   public:
    QString Name() const;
    int Type() const;
    long DefinedSize() const;
    int Attributes() const;
    // The value in the current row; fails at the end or the start of the rows.
    QString Value() const;
    // True when the value came from an SQL NULL; Value() then reads as empty text.
    bool IsNull() const;

   private:
    friend class Recordset;
    Field(const Recordset* owner, int index) : owner_(owner), index_(index) {}
    const Recordset* owner_;
    int index_;
  };

  Recordset() = default;

  // Fields (only while closed).
  void AppendField(const QString& name, int type = kAdBSTR, long definedSize = 0,
                   int attributes = kAdFldUnspecified);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  Field Fields(int index) const;
  Field Fields(const QString& name) const;

  // Opens the recordset with its fields and no rows, positioned at the end.
  void Open();
  int State() const { return open_ ? kAdStateOpen : kAdStateClosed; }
  // Closes the recordset and drops its rows; fields and rows can no longer be read.
  void Close();

  // Adds an empty row (every value empty text) and makes it current.
  void AddNew();
  // Sets the value of a field in the current row.
  void SetValue(int index, QStringView value);
  void SetValue(const QString& name, QStringView value);
  // The same for a Latin-1 text, without an intermediate copy (filling large results).
  void SetValue(int index, QLatin1String value);
  // Marks a value of the current row as SQL NULL (it still reads as empty text).
  void SetNull(int index);
  // Commits added rows. Rows live only in memory, so there is nothing to send anywhere.
  void UpdateBatch();

  int RecordCount() const;
  bool Eof() const;
  bool Bof() const;
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();

  // Makes room for `rows` rows in advance, for callers that know how many will come.
  void Reserve(qsizetype rows);

 private:
  struct FieldInfo {
    QString name;
    int type;
    long definedSize;
    int attributes;
  };

  void requireOpen() const;
  void requireClosed() const;
  int indexOf(const QString& name) const;
  int checkedIndex(int index) const;
  qsizetype currentCell(int index) const;

  // A value is a slice of text_; a cell that was never set is empty text.
  struct Cell {
    qsizetype start = 0;
    qsizetype length = 0;
    bool null = false;
  };
  Cell& cell(int index);

  QList<FieldInfo> fields_;
  QHash<QString, int> byName_;  // case-folded name -> index
  // All values of all rows in one text, so that a large result costs a few allocations
  // instead of one per value. Cells are row after row, FieldCount() cells per row. A value
  // set again is appended anew; the old slice stays unused until the recordset closes.
  QString text_;
  QList<Cell> cells_;
  qsizetype rows_ = 0;
  qsizetype current_ = 0;  // index of the current row; rows_ means the end
  bool open_ = false;
};

}  // namespace loftwing
