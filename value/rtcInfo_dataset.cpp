// Data sets: column definitions, rows and field access on the current row.
#include "rtcInfo.h"

namespace zorvex {

TRtcDataSet::~TRtcDataSet() = default;

RtcString TRtcDataSet::FieldNameAt(int index) const {
  // An index outside 0..Count-1 gives an empty name instead of failing.
  return index >= 0 && index < fields_.Count() ? fields_.GetName(index) : RtcString();
}

// Returns the column index for name. With add set, a missing name is appended with a default
// TRtcFieldDef and its new index is returned; without add, a missing name gives -1. An empty name
// throws emptyNameMessage either way, so no setter ever creates an unnamed column.
int TRtcDataSet::ColumnOf(std::string_view name, bool add, const char* emptyNameMessage) {
  if (name.empty()) throw Exception(emptyNameMessage);
  const int i = fields_.Find(name);
  if (i >= 0 || !add) return i;
  return fields_.Add(name, TRtcFieldDef{});
}

TRtcFieldTypes TRtcDataSet::GetFieldType(std::string_view name) const {
  const int i = fields_.Find(name);
  // Unknown names read as ft_Unknown here, as size 0 below and as not required, and none of these
  // getters creates the column.
  return i < 0 ? ft_Unknown : fields_.Object(i).type;
}
void TRtcDataSet::SetFieldType(std::string_view name, TRtcFieldTypes type) {
  // The column is created when missing, so a type can be declared before any value is stored.
  fields_.Object(ColumnOf(name, true, "Can not set field type without field name.")).type = type;
}
int32_t TRtcDataSet::GetFieldSize(std::string_view name) const {
  const int i = fields_.Find(name);
  return i < 0 ? 0 : fields_.Object(i).size;
}
void TRtcDataSet::SetFieldSize(std::string_view name, int32_t size) {
  fields_.Object(ColumnOf(name, true, "Can not set field size without field name.")).size = size;
}
bool TRtcDataSet::GetFieldRequired(std::string_view name) const {
  const int i = fields_.Find(name);
  return i >= 0 && fields_.Object(i).required;
}
void TRtcDataSet::SetFieldRequired(std::string_view name, bool required) {
  fields_.Object(ColumnOf(name, true, "Can not set required property for field without a field name.")).required =
      required;
}

void TRtcDataSet::SetRow(int row) {
  // -1 is the position before the first row. Any index above RowCount is accepted too, because
  // Insert and StoreObject grow rows_ to reach it.
  if (row < -1) throw Exception("Can not move to a Row beyond BOF, index out of bounds.");
  row_ = row;
}

void TRtcDataSet::Insert() {
  // An insert at -1 is treated as row 0. Example: row_ 5 with 3 rows resizes to 6 and leaves null
  // rows 3..5, while row_ 1 with 3 rows puts a null row at 1 and shifts the old rows 1 and 2 to 2
  // and 3.
  if (row_ < 0) row_ = 0;
  if (row_ >= RowCount())
    rows_.resize(static_cast<size_t>(row_) + 1);
  else
    rows_.insert(rows_.begin() + row_, nullptr);
}

const TRtcArray* TRtcDataSet::RowAt(int index) const {
  // Returns null both for an index outside the rows and for a row slot that holds no values yet.
  return index >= 0 && index < RowCount() ? rows_[static_cast<size_t>(index)].get() : nullptr;
}

TRtcValueObject* TRtcDataSet::GetObject(std::string_view name) const {
  // No current row, no columns, or a row slot never written all give null rather than an error. A
  // column's index in fields_ is also its index in the row array.
  if (rows_.empty() || fields_.Count() == 0 || row_ < 0 || row_ >= RowCount()) return nullptr;
  const TRtcArray* row = rows_[static_cast<size_t>(row_)].get();
  if (!row) return nullptr;
  const int c = fields_.Find(name);
  return c < 0 ? nullptr : row->GetObject(c);
}

std::unique_ptr<TRtcValueObject> TRtcDataSet::StoreObject(std::string_view name,
                                                          std::unique_ptr<TRtcValueObject>& owned,
                                                          const TRtcValueObject* source, bool asCopy) {
  // row_ must be 0 or more and the name non-empty. object is the value that will end up stored:
  // source when copying, otherwise the owned value.
  if (row_ < 0) throw Exception("TRtcDataSet.SetObject: Row index beyond BOF.");
  if (name.empty())
    throw Exception("TRtcDataSet.SetObject: Fields without a name not allowed. Set Field Data by using a Field Name.");
  const TRtcValueObject* object = asCopy ? source : owned.get();
  int c = fields_.Find(name);
  // A null value never adds a column or allocates a row's array, and it returns null without
  // touching anything, although rows_ may already have been grown to reach row_ when the column
  // exists.
  if (c < 0) {
    if (!object) return nullptr;
    c = fields_.Add(name, TRtcFieldDef{});
  }
  // Rows up to row_ are created as null slots on demand.
  if (row_ >= RowCount()) rows_.resize(static_cast<size_t>(row_) + 1);
  std::unique_ptr<TRtcArray>& row = rows_[static_cast<size_t>(row_)];
  if (!row) {
    if (!object) return nullptr;
    row = std::make_unique<TRtcArray>();
  }
  // The value previously held at column c in this row is handed back to the caller; owned, source
  // and asCopy pass through to the row's own StoreObject.
  std::unique_ptr<TRtcValueObject> old = row->StoreObject(c, owned, source, asCopy);
  if (object) {
    TRtcFieldDef& def = fields_.Object(c);
    // Only a column still typed ft_Unknown takes its type from the kind of the value just stored;
    // a type already set is never changed here.
    if (def.type == ft_Unknown) {
      const TRtcValueObject* stored = row->GetObject(c);
      if (stored) def.type = FieldTypeOfKind(stored->GetType());
    }
  }
  return old;
}

void TRtcDataSet::Clear() {
  fields_.Clear();
  rows_.clear();
}

void TRtcDataSet::CopyFrom(const TRtcValueObject& source) {
  // Only an empty data set accepts a copy; merging columns or rows into existing data is refused.
  if (fields_.Count() > 0 || !rows_.empty())
    throw Exception("Can not merge DataSets. This DataSet already has data assigned.");
  const auto* src = dynamic_cast<const TRtcDataSet*>(&source);
  if (!src) throw Exception(std::string("Can not copy ") + source.ClassName() + " into " + ClassName() + ".");
  // Fields and rows are built in locals and moved in at the end, so an exception while copying a
  // row leaves this data set as empty as it was.
  FieldList fields;
  for (int i = 0; i < src->fields_.Count(); ++i) fields.Add(src->fields_.GetName(i), src->fields_.Object(i));
  std::vector<std::unique_ptr<TRtcArray>> rows;
  rows.reserve(src->rows_.size());
  for (const auto& r : src->rows_) {
    // Null row slots are kept as null, so row indices and row_ mean the same rows as in the
    // source.
    if (!r) {
      rows.push_back(nullptr);
      continue;
    }
    auto copy = std::make_unique<TRtcArray>();
    copy->CopyFrom(*r);
    rows.push_back(std::move(copy));
  }
  fields_ = std::move(fields);
  rows_ = std::move(rows);
  row_ = src->row_;
}

std::unique_ptr<TRtcValueObject> TRtcDataSet::CopyOf() const {
  // A fresh data set is empty, so CopyFrom cannot hit the merge refusal here.
  auto r = std::make_unique<TRtcDataSet>();
  r->CopyFrom(*this);
  return r;
}

}  // namespace zorvex
