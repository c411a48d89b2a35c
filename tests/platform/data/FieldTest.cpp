/*
 * Checks how typed fields and parameters convert, limit and clear the values assigned to them, and
 * how a dataset comes by its fields. Most tests share a fixture that opens one known record and
 * puts it in edit state, so each writes through a setter and reads the stored value back through a
 * getter. Assignments pass through the field's own conversion, which may pad, cut, substitute or
 * throw, and a refused value must leave the former one readable. The later tests build their
 * datasets and parameter lists themselves.
 */
#include "DataSetFixture.h"

#include "platform/app/Exception.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class FieldValues : public ::testing::Test
{
protected:
    // Each test gets its own record with COD_EMPR 1, COD_EMPL 79845123, NRO_CONT C-001 and
    // COD_CADO 3. It is left in edit state and the tests of this fixture never post, so what they
    // read back is the edited record.
    void SetUp() override
    {
        data.open(nlohmann::json::array({RecordDataSet::row(1, 79845123, "C-001", 3)}));
        data.dataSet->Edit();
    }
    RecordDataSet data;
};

// Fixed-length text is filled with blanks up to the field's size: C-001 has five characters and
// gets seven blanks to make twelve. Text that is too long is cut without an exception, so twelve
// letters put in the eight-character user field keep the first eight.
TEST_F(FieldValues, FixedLengthTextArrivesAndIsStoredPadded)
{
    EXPECT_EQ(data.nroCont->AsString(), QStringLiteral("C-001       "));
    data.nroCont->SetAsString(QStringLiteral("X"));
    EXPECT_EQ(data.nroCont->AsString(), QStringLiteral("X           "));
    data.actUsua->SetAsString(QStringLiteral("USUARIOLARGO"));
    EXPECT_EQ(data.actUsua->AsString(), QStringLiteral("USUARIOL"));
}

// The euro sign separates Windows-1252 from Latin-1: it exists only in the former and must
// survive, while ő is in neither and turns into a question mark. Six characters remain, so two
// blanks fill the field to eight.
TEST_F(FieldValues, TextOutsideTheCodePageBecomesQuestionMarks)
{
    data.actUsua->SetAsString(QStringLiteral("Erdős€"));
    EXPECT_EQ(data.actUsua->AsString(), QStringLiteral("Erd?s€  "));
}

// An empty text is stored as null and not as twelve blanks, so a blank entry and a missing value
// read the same.
TEST_F(FieldValues, EmptyTextIsNull)
{
    data.nroCont->SetAsString(QString());
    EXPECT_TRUE(data.nroCont->IsNull());
    EXPECT_EQ(data.nroCont->AsString(), QString());
}

struct RangeCase
{
    // The variant keeps the type it was built with, so integers, doubles and texts each take their
    // own conversion on the way to the field.
    QVariant value;
    bool accepted;
};

// Uses WithParamInterface because FieldValues already brings in ::testing::Test; TestWithParam
// would bring it in a second time.
class SmallintRange : public FieldValues, public ::testing::WithParamInterface<RangeCase>
{};

TEST_P(SmallintRange, RefusesWhatDoesNotFitAndKeepsTheOldValue)
{
    const RangeCase &c = GetParam();
    if (c.accepted) {
        data.codCado->SetValue(c.value);
        EXPECT_EQ(data.codCado->AsInteger(), c.value.toInt());
        return;
    }
    // Every refusal, the one for a text that is no number included, must name the field by its
    // display label. The value is checked after the catch, where it must still be the 3 the record
    // was opened with.
    try {
        data.codCado->SetValue(c.value);
        FAIL() << "accepted " << c.value.toString().toStdString();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Categoría"))) << e.what();
    }
    EXPECT_EQ(data.codCado->AsInteger(), 3);
}

// Both limits are tried with their nearest neighbours outside. 65536 and 70000 would become 0 and
// 4464 if merely cut to 16 bits, so they show that the check comes before any narrowing. A double
// is accepted when it is whole: 7.0 passes, 2.5 is refused and not rounded.
INSTANTIATE_TEST_SUITE_P(Values, SmallintRange,
                         ::testing::Values(RangeCase{32767, true}, RangeCase{-32768, true},
                                           RangeCase{32768, false}, RangeCase{-32769, false},
                                           RangeCase{70000, false}, RangeCase{65536, false},
                                           RangeCase{QStringLiteral("40000"), false},
                                           RangeCase{QStringLiteral("12"), true},
                                           RangeCase{2.5, false}, RangeCase{7.0, true},
                                           RangeCase{QStringLiteral("abc"), false}));

TEST_F(FieldValues, OutOfRangeMessageNamesValueFieldAndRange)
{
    try {
        // SetAsInteger has the same range check as SetValue, so the choice of setter does not get
        // round it.
        data.codEmpr->SetAsInteger(40000);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("40000 no es un valor válido para el campo "
                                              "'Código Empresa'. El rango permitido es de "
                                              "-32768 a 32767."));
    }
}

TEST(IntegerField, ThirtyTwoBitRange)
{
    TClientDataSet ds;
    // The field is added before CreateDataSet, which builds the table from the fields already
    // present.
    auto *field = new TIntegerField(&ds, QStringLiteral("N"));
    ds.CreateDataSet();
    ds.Append();
    // The values go in as 64-bit integers, so that the maximum plus one reaches the field as
    // 2147483648 and does not overflow in the test's own arithmetic.
    field->SetValue(qlonglong(std::numeric_limits<int>::max()));
    EXPECT_EQ(field->AsInteger(), std::numeric_limits<int>::max());
    EXPECT_THROW(field->SetValue(qlonglong(std::numeric_limits<int>::max()) + 1), Exception);
    EXPECT_EQ(field->AsInteger(), std::numeric_limits<int>::max());
}

TEST_F(FieldValues, DoubleIdentificationReadsAsItsDigits)
{
    EXPECT_EQ(data.codEmpl->AsString(), QStringLiteral("79845123"));
    EXPECT_DOUBLE_EQ(data.codEmpl->AsFloat(), 79845123.0);
    // Text is read with a comma as the decimal separator. It must be a number as a whole: 12a
    // throws, is not taken as 12, and leaves 1234.5 in place.
    data.codEmpl->SetAsString(QStringLiteral("1234,5"));
    EXPECT_DOUBLE_EQ(data.codEmpl->AsFloat(), 1234.5);
    EXPECT_THROW(data.codEmpl->SetAsString(QStringLiteral("12a")), Exception);
    EXPECT_DOUBLE_EQ(data.codEmpl->AsFloat(), 1234.5);
}

TEST_F(FieldValues, DateTimeKeepsMilliseconds)
{
    const QDateTime read = data.actHora->AsDateTime();
    EXPECT_EQ(read, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 456)));
    // The text is read day first, so 01/02/2023 is the first of February. Without a fraction in
    // the text the milliseconds become zero.
    data.actHora->SetAsString(QStringLiteral("01/02/2023 08:09:10"));
    EXPECT_EQ(data.actHora->AsDateTime(), QDateTime(QDate(2023, 2, 1), QTime(8, 9, 10)));
}

// After Clear the integer reads 0, just as a stored 0 would, so only IsNull tells the two apart.
TEST_F(FieldValues, ClearMakesNullAndReadsAsEmptyOrZero)
{
    data.codCado->Clear();
    EXPECT_TRUE(data.codCado->IsNull());
    EXPECT_EQ(data.codCado->AsInteger(), 0);
    EXPECT_EQ(data.codCado->AsString(), QString());
}

// Works on a dataset that was never opened: fields declared in advance exist without data. Each is
// a child object named after the dataset and the field joined together. Lookup by name ignores
// case; FindField answers an unknown name with null, where FieldByName throws.
TEST(FieldComponents, PersistentFieldsAreNamedChildren)
{
    RecordDataSet data;
    auto *found = data.dataSet->findChild<TField *>(QStringLiteral("QryNmDrdocCOD_EMPL"));
    EXPECT_EQ(found, data.codEmpl);
    EXPECT_EQ(data.dataSet->FieldByName(QStringLiteral("cod_empl")), data.codEmpl);
    EXPECT_EQ(data.dataSet->FindField(QStringLiteral("NOPE")), nullptr);
    EXPECT_THROW(data.dataSet->FieldByName(QStringLiteral("NOPE")), Exception);
    EXPECT_EQ(data.nroCont->DisplayLabel(), QStringLiteral("Nro. Contrato"));
    // A field without a label of its own shows its field name.
    EXPECT_EQ(data.actEsta->DisplayLabel(), QStringLiteral("ACT_ESTA"));
    EXPECT_TRUE(data.codEmpr->ProviderFlags().testFlag(pfInKey));
    EXPECT_FALSE(data.codCado->ProviderFlags().testFlag(pfInKey));
    EXPECT_EQ(data.nombre->FieldKind(), fkCalculated);
    EXPECT_EQ(data.nroCont->Size(), 12);
}

TEST(FieldComponents, WithoutPersistentFieldsTheProvidersFieldsAppearAndGo)
{
    TClientDataSet ds;
    ds.setObjectName(QStringLiteral("QryGnEmpre"));
    EXPECT_EQ(ds.FieldCount(), 0);
    using nlohmann::json;
    json packet = json::object();
    packet["fields"] = json::array({{{"name", "NOM_EMPR"}, {"type", "string"}, {"width", 40}},
                                    {{"name", "BMP_REPO"}, {"type", "blob"}}});
    // The blob travels as Base64 text inside the JSON row, and AsBytes must return the decoded
    // bytes.
    packet["rows"] = json::array({json::array({"Empresa Uno", "iVBORw0KGgo="})});
    ds.SetDataPacket(packet);
    ASSERT_EQ(ds.FieldCount(), 2);
    // The packet's width decides the padding: eleven characters of text and 29 blanks.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NOM_EMPR"))->AsString().size(), 40);
    auto *logo = qobject_cast<TBlobField *>(ds.FieldByName(QStringLiteral("BMP_REPO")));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->AsBytes(), QByteArray("\x89PNG\r\n\x1a\n"));
    // Fields that came with the packet go when the dataset closes, so they have to be looked up
    // again after the next open.
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);
}

TEST(FieldComponents, PersistentFieldMissingFromThePacketRefusesTheOpen)
{
    RecordDataSet data;
    new TStringField(data.dataSet.get(), QStringLiteral("NOT_THERE"), 3);
    try {
        // There are no rows here, so the refusal can only come from comparing the declared fields
        // with the packet's columns, before any value is read.
        data.open(nlohmann::json::array());
        FAIL();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("NOT_THERE")));
    }
    EXPECT_FALSE(data.dataSet->Active());
}

// Positions follow the order of creation and names ignore case. A parameter converts to its
// declared type, so an integer given to a float parameter is held as a double, and a smallint one
// has the same range limit as a field.
TEST(Params, ByPositionAndByName)
{
    TParams params;
    params.CreateParam(ftSmallint, QStringLiteral("pcodempr"));
    params.CreateParam(ftFloat, QStringLiteral("pcodempl"));
    params[0].SetValue(1);
    params.ParamByName(QStringLiteral("PCODEMPL")).SetValue(79845123);
    EXPECT_EQ(params[0].Value(), QVariant(1));
    EXPECT_EQ(params[1].Value().typeId(), QMetaType::Double);
    EXPECT_EQ(params[1].AsString(), QStringLiteral("79845123"));
    EXPECT_EQ(params[1].ParamType(), ptInput);
    EXPECT_THROW(params[0].SetValue(40000), Exception);
    EXPECT_THROW(params.ParamByName(QStringLiteral("x")), Exception);
    EXPECT_EQ(params.FindParam(QStringLiteral("x")), nullptr);
}

} // namespace
