#include "data/XRCampos.h"

#include <gtest/gtest.h>

// The class each column type gets: the platform's own, except money as a
// plain number and text blobs as memos.
TEST(TabelaClassesCampo, EachTypeItsClassMoneyAndMemoTheProgramsOwn)
{
    const std::pair<FieldDef, const char *> casos[] = {
        {{"A", FieldType::Unknown}, ""},
        {{"A", FieldType::String, 10}, "TStringField"},
        {{"A", FieldType::SmallInt}, "TSmallintField"},
        {{"A", FieldType::Integer}, "TIntegerField"},
        {{"A", FieldType::LargeInt}, "TLargeintField"},
        {{"A", FieldType::Float}, "TFloatField"},
        {{"A", FieldType::Bcd, 0, 2}, "TBCDField"},
        {{"A", FieldType::Boolean}, "TBooleanField"},
        {{"A", FieldType::Date}, "TDateField"},
        {{"A", FieldType::Time}, "TTimeField"},
        {{"A", FieldType::DateTime}, "TDateTimeField"},
        {{"A", FieldType::Blob}, "TBlobField"},
        {{"A", FieldType::Memo}, "TXRBlobField"},
        {{"A", FieldType::Float, 0, 0, false, true}, "TXRFloatField"},
        // only a Float can be money
        {{"A", FieldType::Integer, 0, 0, false, true}, "TIntegerField"},
    };
    for (const auto &[def, classe] : casos)
        EXPECT_EQ(NomeClasseCampo(GetFieldClass(def)), QString::fromLatin1(classe))
            << fieldTypeName(def.type).toStdString() << def.currency;
    EXPECT_EQ(GetFieldClass(FieldType(99)), ClasseCampo::Nenhuma);
}
