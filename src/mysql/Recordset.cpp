/*
 * Keeps a table of text values in memory behind the calls of a Windows recordset, raising
 * RecordsetError with that recordset's numbers when a call is misused. Fields are appended while
 * closed and found by case-folded name. Open starts with no rows, AddNew appends a row of empty
 * cells and makes it current, and SetValue and SetNull fill cells of the current row. Every value
 * is a slice of one shared text. The current row index runs from -1 (Bof) to the row count (Eof),
 * and a value can be read or written only between them.
 */
#include "mysql/Recordset.h"

#include <utility>

namespace loftwing {

namespace {
// The numbers a Windows recordset reports for the same failures, so that messages that
// show them read the same.
constexpr long kItemNotFound = 3265;
constexpr long kNoCurrentRecord = 3021;
constexpr long kObjectClosed = 3704;
constexpr long kObjectOpen = 3705;
constexpr long kDuplicateName = 3367;

// Case folding makes "Name" and "NAME" one key in byName_, for appends and lookups alike.
QString foldName(const QString& name) { return name.toCaseFolded(); }
}  // namespace

RecordsetError::RecordsetError(long number, const QString& description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description) {}

QString Recordset::Field::Name() const { return owner_->fields_[index_].name; }
int Recordset::Field::Type() const { return owner_->fields_[index_].type; }
long Recordset::Field::DefinedSize() const { return owner_->fields_[index_].definedSize; }
int Recordset::Field::Attributes() const { return owner_->fields_[index_].attributes; }
QString Recordset::Field::Value() const {
  owner_->requireOpen();
  const Cell& cell = owner_->cells_[owner_->currentCell(index_)];
  return QString(owner_->text_.constData() + cell.start, cell.length);
}

void Recordset::AppendField(const QString& name, int type, long definedSize, int attributes) {
  requireClosed();
  const QString folded = foldName(name);
  if (byName_.contains(folded)) {
    throw RecordsetError(kDuplicateName,
                         QStringLiteral("Cannot append. An object with the same name is already "
                                        "in the collection. (%1)")
                             .arg(name));
  }
  // The stored index is the new field's position, because fields_.size() is read before the append
  // below grows it.
  byName_.insert(folded, static_cast<int>(fields_.size()));
  fields_.append({name, type, definedSize, attributes});
}

Recordset::Field Recordset::Fields(int index) const {
  requireOpen();
  return Field(this, checkedIndex(index));
}

Recordset::Field Recordset::Fields(const QString& name) const {
  requireOpen();
  return Field(this, indexOf(name));
}

void Recordset::Open() {
  requireClosed();
  // Open may follow an earlier Close, so all row state is reset; with rows_ at 0 the recordset
  // reads as both Eof and Bof.
  text_.clear();
  cells_.clear();
  rows_ = 0;
  current_ = 0;
  open_ = true;
}

void Recordset::Close() {
  requireOpen();
  open_ = false;
  // Assigning fresh empty objects drops the storage of all values, while fields_ and byName_ stay,
  // so the same fields can be opened again.
  text_ = QString();
  cells_ = QList<Cell>();
  rows_ = 0;
  current_ = 0;
}

void Recordset::AddNew() {
  requireOpen();
  // Adds FieldCount() default cells that are empty and not null; e.g. with 3 fields and 2 rows,
  // cells 6 to 8 become row 2, which is made current.
  cells_.resize(cells_.size() + fields_.size());
  current_ = rows_++;
}

Recordset::Cell& Recordset::cell(int index) { return cells_[currentCell(index)]; }

void Recordset::SetValue(int index, QStringView value) {
  requireOpen();
  // start is read before the append, so the slice covers exactly the appended text; a value set
  // again leaves its old slice unused.
  cell(checkedIndex(index)) = {text_.size(), value.size()};
  text_.append(value);
}

void Recordset::SetValue(const QString& name, QStringView value) {
  requireOpen();
  cell(indexOf(name)) = {text_.size(), value.size()};
  text_.append(value);
}

void Recordset::SetValue(int index, QLatin1String value) {
  requireOpen();
  cell(checkedIndex(index)) = {text_.size(), value.size()};
  text_.append(value);
}

bool Recordset::Field::IsNull() const {
  owner_->requireOpen();
  return owner_->cells_[owner_->currentCell(index_)].null;
}

void Recordset::SetNull(int index) {
  requireOpen();
  // A null cell has length 0, so Value() reads it as empty text; a later SetValue clears the flag,
  // since Cell's default is false.
  cell(checkedIndex(index)) = {text_.size(), 0, true};
}

void Recordset::UpdateBatch() { requireOpen(); }

int Recordset::RecordCount() const {
  requireOpen();
  return static_cast<int>(rows_);
}

bool Recordset::Eof() const {
  requireOpen();
  // An index of -1, left by MovePrevious from row 0, counts as Bof and not as Eof.
  return rows_ == 0 || current_ >= rows_;
}

bool Recordset::Bof() const {
  requireOpen();
  return rows_ == 0 || current_ < 0;
}

void Recordset::MoveFirst() {
  requireOpen();
  // On an empty recordset the position stays 0, which equals rows_ and so is still Eof.
  current_ = 0;
}

void Recordset::MoveLast() {
  requireOpen();
  current_ = rows_ == 0 ? 0 : rows_ - 1;
}

void Recordset::MoveNext() {
  requireOpen();
  // Moving on from Bof (-1) is allowed and reaches the first row; only the end position is
  // refused.
  if (current_ >= rows_) {
    throw RecordsetError(kNoCurrentRecord,
                         QStringLiteral("Either BOF or EOF is True, or the current record has "
                                        "been deleted. Requested operation requires a current "
                                        "record."));
  }
  ++current_;
}

void Recordset::MovePrevious() {
  requireOpen();
  // From row 0 this moves to -1, where Bof becomes true and a further move back fails.
  if (current_ < 0 || rows_ == 0) {
    throw RecordsetError(kNoCurrentRecord,
                         QStringLiteral("Either BOF or EOF is True, or the current record has "
                                        "been deleted. Requested operation requires a current "
                                        "record."));
  }
  --current_;
}

// Only the cell list is reserved, and text_ still grows as values are appended.
void Recordset::Reserve(qsizetype rows) { cells_.reserve(rows * fields_.size()); }

void Recordset::requireOpen() const {
  if (!open_) {
    throw RecordsetError(kObjectClosed,
                         QStringLiteral("Operation is not allowed when the object is closed."));
  }
}

void Recordset::requireClosed() const {
  if (open_) {
    throw RecordsetError(kObjectOpen,
                         QStringLiteral("Operation is not allowed when the object is open."));
  }
}

int Recordset::indexOf(const QString& name) const {
  const auto it = byName_.constFind(foldName(name));
  if (it == byName_.constEnd()) {
    throw RecordsetError(kItemNotFound,
                         QStringLiteral("Item cannot be found in the collection corresponding "
                                        "to the requested name or ordinal. (%1)")
                             .arg(name));
  }
  return *it;
}

int Recordset::checkedIndex(int index) const {
  if (index < 0 || index >= fields_.size()) {
    throw RecordsetError(kItemNotFound,
                         QStringLiteral("Item cannot be found in the collection corresponding "
                                        "to the requested name or ordinal. (%1)")
                             .arg(index));
  }
  return index;
}

qsizetype Recordset::currentCell(int index) const {
  if (current_ < 0 || current_ >= rows_) {
    throw RecordsetError(kNoCurrentRecord,
                         QStringLiteral("Either BOF or EOF is True, or the current record has "
                                        "been deleted. Requested operation requires a current "
                                        "record."));
  }
  // Cells are stored row after row: with 4 fields, field 2 of row 3 is cell 3*4+2 = 14.
  return current_ * fields_.size() + index;
}

}  // namespace loftwing
