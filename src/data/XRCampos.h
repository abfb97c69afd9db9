#pragma once

#include "platform/DataSet.h"

#include <QString>

// The field classes a query gives its columns: the platform's own class per
// field type, except that money columns are plain numbers (TXRFloatField)
// and text blobs are memos (TXRBlobField).
enum class ClasseCampo {
    Nenhuma,
    TStringField,
    TSmallintField,
    TIntegerField,
    TLargeintField,
    TFloatField,
    TBCDField,
    TBooleanField,
    TDateField,
    TTimeField,
    TDateTimeField,
    TBlobField,
    TXRFloatField,
    TXRBlobField,
};

// The field-class table, one entry per field type (none for an unknown
// type); a money Float (FieldDef::currency) is a TXRFloatField.
ClasseCampo GetFieldClass(FieldType tipo, bool moeda = false);
ClasseCampo GetFieldClass(const FieldDef &def);
QString NomeClasseCampo(ClasseCampo classe);
