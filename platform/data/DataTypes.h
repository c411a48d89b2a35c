#pragma once

#include <QFlags>

// The vocabulary of the component library's datasets.

enum TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TFieldType {
    ftUnknown,
    ftString,   // fixed-length single-byte text
    ftSmallint, // 16-bit signed
    ftInteger,  // 32-bit signed
    ftFloat,    // double
    ftDateTime, // local date and time, millisecond precision
    ftBlob,     // bytes
    ftMemo      // variable-length single-byte text
};

enum TProviderFlag { pfInUpdate = 0x1, pfInWhere = 0x2, pfInKey = 0x4, pfHidden = 0x8 };
Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProviderFlags)

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A position in a dataset that survives scrolling, inserting and deleting other records.
using TBookmark = int;
constexpr TBookmark InvalidBookmark = -1;
