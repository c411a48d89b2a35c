// Every column title of the grid orders the records both ways, the calculated names included,
// over the real server on HTTP; the order's arrow points the way the values go.
#include "tests/support/ModuleFixture.h"

#include "appserver/Database.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/Transport.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/Application.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "window/UNmDrdoc.h"

#include <QApplication>
#include <QCollator>
#include <QHeaderView>
#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <map>
#include <memory>

namespace server = tarvel::appserver;

namespace {

// What the database holds for one relation row and the current company's names of its employee,
// read with SQL, apart from the client.
struct OracleRow
{
    double employee = 0;
    QString contract;
    QVariant category;
    QString given;
    QString surnames;
    QString internalCode;
};
using RowKey = std::pair<int, std::pair<double, QString>>;

QString text(const server::Value &value)
{
    const auto *held = std::get_if<std::string>(&value);
    return held ? QString::fromUtf8(held->c_str()).trimmed() : QString();
}

double number(const server::Value &value)
{
    if (const auto *whole = std::get_if<std::int64_t>(&value))
        return double(*whole);
    const auto *real = std::get_if<double>(&value);
    return real ? *real : 0;
}

// The documented order of texts: upper-cased bytes when every text is plain ASCII, else the
// locale's collation without case.
int compareTexts(const QString &a, const QString &b, bool ascii)
{
    if (ascii)
        return a.toUpper().toLatin1().compare(b.toUpper().toLatin1());
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(a, b);
}

bool isAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

class TitleOrder : public ModuleFixture
{
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        serveOverHttp();
        ASSERT_TRUE(loadWindow());
    }
    TTarvelDBgrid *grid() const { return window()->DBGFrm; }
    int column(const QString &field) const
    {
        for (int c = 0; c < grid()->GridModel()->columnCount(); ++c) {
            if (grid()->GridModel()->ColumnField(c)->FieldName() == field)
                return c;
        }
        return -1;
    }
    void clickTitle(int col)
    {
        QHeaderView *header = grid()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + 4, header->height() / 2));
    }
    // Every relation row with the names of the given company's employee, straight from the file.
    std::map<RowKey, OracleRow> oracle(int company) const
    {
        const auto db = server::openConnection("sqlite:" + m_database->path().toStdString());
        const server::QueryResult result = db->query(
            "SELECT d.COD_EMPR, d.COD_EMPL, d.NRO_CONT, d.COD_CADO, e.NOM_EMPL, e.APE_EMPL, "
            "e.COD_INTE FROM NM_DRDOC d LEFT JOIN BI_EMPLE e ON e.COD_EMPR = ? AND "
            "e.COD_EMPL = d.COD_EMPL",
            {server::Value(std::int64_t(company))});
        std::map<RowKey, OracleRow> rows;
        for (const auto &r : result.rows) {
            OracleRow row{number(r[1]),
                          text(r[2]),
                          server::isNull(r[3]) ? QVariant() : QVariant(number(r[3])),
                          text(r[4]),
                          text(r[5]),
                          text(r[6])};
            rows[{int(number(r[0])), {row.employee, row.contract}}] = row;
        }
        return rows;
    }
    // The relation's rows in the grid's order, as the oracle knows them.
    std::vector<OracleRow> shownOrder(const std::map<RowKey, OracleRow> &known) const
    {
        const TField *company = relation()->FieldByName(QStringLiteral("COD_EMPR"));
        const TField *employee = relation()->FieldByName(QStringLiteral("COD_EMPL"));
        const TField *contract = relation()->FieldByName(QStringLiteral("NRO_CONT"));
        std::vector<OracleRow> rows;
        for (int recNo = 1; recNo <= relation()->RecordCount(); ++recNo) {
            const RowKey key{relation()->RecordValue(recNo, company).toInt(),
                             {relation()->RecordValue(recNo, employee).toDouble(),
                              relation()->RecordValue(recNo, contract).toString().trimmed()}};
            const auto found = known.find(key);
            if (found == known.end()) {
                ADD_FAILURE() << "a row the database does not have, at " << recNo;
                return {};
            }
            rows.push_back(found->second);
        }
        EXPECT_EQ(rows.size(), known.size());
        return rows;
    }
};

struct TitleCase
{
    const char *field;
    QVariant (*of)(const OracleRow &); // null stays null: it orders first
};

const TitleCase kTitles[] = {
    {"COD_EMPL",
     [](const OracleRow &r) {
         return QVariant(r.employee);
     }},
    {"DtfNmbEmpleado",
     [](const OracleRow &r) {
         return QVariant(r.given);
     }},
    {"DtfApeEmpleado",
     [](const OracleRow &r) {
         return QVariant(r.surnames);
     }},
    {"NRO_CONT",
     [](const OracleRow &r) {
         return QVariant(r.contract);
     }},
    {"DtfCodInte",
     [](const OracleRow &r) {
         return QVariant(r.internalCode);
     }},
    {"COD_CADO",
     [](const OracleRow &r) {
         return r.category;
     }},
};

// -1, 0 or 1 as a before b in ascending order, nulls first.
int compareValues(const QVariant &a, const QVariant &b, bool ascii)
{
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    if (a.typeId() == QMetaType::Double)
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    return compareTexts(a.toString(), b.toString(), ascii);
}

TEST_F(TitleOrder, EveryTitleOrdersBothWaysAsTheDatabaseSaysRecordsWithoutNamesFirst)
{
    const std::map<RowKey, OracleRow> known = oracle(Application().Tag);
    for (const TitleCase &title : kTitles) {
        const QString field = QLatin1String(title.field);
        const int col = column(field);
        ASSERT_GE(col, 0) << title.field;
        bool ascii = true;
        int withoutValue = 0;
        for (const auto &[key, row] : known) {
            const QVariant v = title.of(row);
            ascii = ascii && isAscii(v.toString());
            withoutValue += v.isNull() || v.toString().isEmpty() ? 1 : 0;
        }
        // The demo relation has rows whose employee the company does not have.
        if (field.startsWith(QLatin1String("Dtf"))) {
            EXPECT_GT(withoutValue, 0) << title.field;
        }
        for (const bool descending : {false, true}) {
            TTransportTally::SetEnabled(true);
            TTransportTally::Take();
            clickTitle(col);
            const TTransportTally::Entries calls = TTransportTally::Take();
            TTransportTally::SetEnabled(false);
            // A name column's one call for the company's names, then the rows on screen.
            const auto asked = calls.find("/v1/providers/DtsPEmpleado/records");
            const std::uint64_t employeeCalls = asked == calls.end() ? 0 : asked->second.calls;
            const bool names = field.startsWith(QLatin1String("Dtf"));
            EXPECT_LE(employeeCalls, std::uint64_t(grid()->VisibleRowCount() + (names ? 1 : 0)));
            EXPECT_EQ(calls.count("/v1/providers/DtsPNmDrdoc/records"), 0u);
            ASSERT_EQ(relation()->SortFieldName(), field);
            ASSERT_EQ(relation()->SortDescending(), descending);
            EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorSection(), col);
            EXPECT_EQ(grid()->horizontalHeader()->sortIndicatorOrder(),
                      descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            const std::vector<OracleRow> rows = shownOrder(known);
            ASSERT_EQ(rows.size(), known.size());
            for (size_t i = 1; i < rows.size(); ++i) {
                const int c = compareValues(title.of(rows[i - 1]), title.of(rows[i]), ascii);
                ASSERT_TRUE(descending ? c >= 0 : c <= 0)
                    << title.field << (descending ? " descending" : " ascending") << " at " << i
                    << ": " << title.of(rows[i - 1]).toString().toStdString() << " then "
                    << title.of(rows[i]).toString().toStdString();
            }
            // The rows without a value: first ascending, last descending.
            const size_t edge = descending ? rows.size() - 1 : 0;
            if (withoutValue > 0) {
                EXPECT_TRUE(title.of(rows[edge]).toString().isEmpty()) << title.field;
            }
        }
    }
}

TEST_F(TitleOrder, AnOrderByNamesFollowsTheCompanySwitch)
{
    const int surnames = column(QStringLiteral("DtfApeEmpleado"));
    clickTitle(surnames);
    ASSERT_EQ(Application().Tag, 1);
    window()->cmbEmpresa->setFocus();
    QTest::keyClick(window()->cmbEmpresa, Qt::Key_Down);
    const int other = Application().Tag;
    ASSERT_NE(other, 1);
    EXPECT_EQ(relation()->SortFieldName(), QStringLiteral("DtfApeEmpleado"));
    const std::vector<OracleRow> rows = shownOrder(oracle(other));
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(compareTexts(rows[i - 1].surnames, rows[i].surnames, false), 0) << i;
}

// The ink of the order's arrow at the right end of its section: how wide it is on its first and
// its last row. An arrow that points up is narrow on top and wide below.
struct ArrowInk
{
    int top = 0;
    int bottom = 0;
};

ArrowInk arrowInk(QHeaderView *header, int section)
{
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section) - 2;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int left = right - 2 * margin - header->height() / 2 - 2;
    std::vector<int> widths;
    for (int y = 1; y < image.height() - 1; ++y) {
        // The row's background (the style may shade it top to bottom): its commonest shade.
        std::map<int, int> shades;
        for (int x = left; x < right; ++x)
            ++shades[qGray(image.pixel(x, y))];
        const int background = std::max_element(shades.begin(), shades.end(), [](auto a, auto b) {
                                   return a.second < b.second;
                               })->first;
        int first = -1;
        int last = -1;
        for (int x = left; x < right; ++x) {
            if (std::abs(qGray(image.pixel(x, y)) - background) > 15) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0)
            widths.push_back(last - first + 1);
    }
    return widths.empty() ? ArrowInk{} : ArrowInk{widths.front(), widths.back()};
}

TEST_F(TitleOrder, AscendingPointsUpAndDescendingDownOnEveryStyle)
{
    QHeaderView *header = grid()->horizontalHeader();
    const int col = column(QStringLiteral("NRO_CONT"));
    for (const char *styleName : {"Fusion", "Windows"}) {
        std::unique_ptr<QStyle> style(QStyleFactory::create(QLatin1String(styleName)));
        ASSERT_NE(style, nullptr) << styleName;
        header->setStyle(style.get());
        for (const bool descending : {false, true}) {
            relation()->SortBy(QStringLiteral("NRO_CONT"), descending);
            clickTitle(col);
            ASSERT_EQ(relation()->SortDescending(), !descending);
            const ArrowInk ink = arrowInk(header, col);
            EXPECT_GT(ink.top + ink.bottom, 0) << styleName;
            if (descending)
                EXPECT_GT(ink.bottom, ink.top) << styleName << " ascending points up";
            else
                EXPECT_GT(ink.top, ink.bottom) << styleName << " descending points down";
        }
        header->setStyle(nullptr);
    }
}

TEST_F(TitleOrder, ATitleThatCannotOrderSaysSoAndTheOthersSayHow)
{
    QList<TColumn> columns = grid()->Columns();
    columns.append({QStringLiteral("DtfNmbEmpresa")});
    grid()->SetColumns(columns);
    const int lookup = column(QStringLiteral("DtfNmbEmpresa"));
    ASSERT_GE(lookup, 0);
    TDBGridModel *model = grid()->GridModel();
    EXPECT_EQ(model->headerData(lookup, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("La columna Nombre Empresa no se puede ordenar."));
    clickTitle(lookup);
    EXPECT_TRUE(relation()->SortFieldName().isEmpty());
    EXPECT_FALSE(grid()->horizontalHeader()->isSortIndicatorShown());
    for (const TitleCase &title : kTitles) {
        const int col = column(QLatin1String(title.field));
        const QString name = model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        EXPECT_EQ(
            model->headerData(col, Qt::Horizontal, Qt::ToolTipRole).toString(),
            QStringLiteral("Haga clic para ordenar por %1; otro clic invierte el orden.").arg(name))
            << title.field;
    }
}

} // namespace
