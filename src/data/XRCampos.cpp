/*
 * Maps each field type to the field class its columns get, by a table indexed with the type's
 * enumeration value, and turns each class into its printable name. A money Float is the one case
 * the table does not decide: it becomes a TXRFloatField instead of a TFloatField.
 */
#include "data/XRCampos.h"

#include <array>

namespace {

// One table row: the type is kept beside its class so a lookup can confirm that the row it indexed
// belongs to that type.
struct Entrada {
    FieldType tipo;
    ClasseCampo classe;
};

// In the order of the FieldType enumeration.
constexpr std::array<Entrada, 13> kTabela{{
    {FieldType::Unknown, ClasseCampo::Nenhuma},
    {FieldType::String, ClasseCampo::TStringField},
    {FieldType::SmallInt, ClasseCampo::TSmallintField},
    {FieldType::Integer, ClasseCampo::TIntegerField},
    {FieldType::LargeInt, ClasseCampo::TLargeintField},
    {FieldType::Float, ClasseCampo::TFloatField},
    {FieldType::Bcd, ClasseCampo::TBCDField},
    {FieldType::Boolean, ClasseCampo::TBooleanField},
    {FieldType::Date, ClasseCampo::TDateField},
    {FieldType::Time, ClasseCampo::TTimeField},
    {FieldType::DateTime, ClasseCampo::TDateTimeField},
    {FieldType::Blob, ClasseCampo::TBlobField},
    {FieldType::Memo, ClasseCampo::TXRBlobField},
}};

// Only the last row is checked here; the array size of 13 fixes the count, so adding a type also
// means adding a row and raising that size.
static_assert(kTabela.back().tipo == FieldType::Memo, "one entry per field type, in order");

} // namespace

// The money flag only matters for Float: Float with moeda gives TXRFloatField, while Integer with
// moeda still gives TIntegerField.
ClasseCampo GetFieldClass(FieldType tipo, bool moeda)
{
    if (moeda && tipo == FieldType::Float)
        return ClasseCampo::TXRFloatField;
    // A value past the table, or a row whose type differs from the one asked for, gives Nenhuma
    // rather than the wrong class.
    const auto i = size_t(tipo);
    return i < kTabela.size() && kTabela[i].tipo == tipo ? kTabela[i].classe : ClasseCampo::Nenhuma;
}

ClasseCampo GetFieldClass(const FieldDef &def) { return GetFieldClass(def.type, def.currency); }

// Nenhuma gives an empty name; every other class gives its identifier spelled out.
QString NomeClasseCampo(ClasseCampo classe)
{
    switch (classe) {
    case ClasseCampo::Nenhuma: return QString();
    case ClasseCampo::TStringField: return QStringLiteral("TStringField");
    case ClasseCampo::TSmallintField: return QStringLiteral("TSmallintField");
    case ClasseCampo::TIntegerField: return QStringLiteral("TIntegerField");
    case ClasseCampo::TLargeintField: return QStringLiteral("TLargeintField");
    case ClasseCampo::TFloatField: return QStringLiteral("TFloatField");
    case ClasseCampo::TBCDField: return QStringLiteral("TBCDField");
    case ClasseCampo::TBooleanField: return QStringLiteral("TBooleanField");
    case ClasseCampo::TDateField: return QStringLiteral("TDateField");
    case ClasseCampo::TTimeField: return QStringLiteral("TTimeField");
    case ClasseCampo::TDateTimeField: return QStringLiteral("TDateTimeField");
    case ClasseCampo::TBlobField: return QStringLiteral("TBlobField");
    case ClasseCampo::TXRFloatField: return QStringLiteral("TXRFloatField");
    case ClasseCampo::TXRBlobField: return QStringLiteral("TXRBlobField");
    }
    return QString();
}
