#include "lookup/DLLUFORM.h"

#include "ui_DLLUFORM.h"

#include "host/TarvelCtrl/SClientDataSet.h"
#include "host/TarvelCtrl/TarvelDBgrid.h"
#include "host/TarvelCtrl/ZNavegador.h"
#include "host/TarvelCtrl/ZPField.h"
#include "host/TarvelCtrl/ZSDBQbe.h"
#include "host/TarvelCtrl/ZsCmbCodigo.h"
#include "platform/app/DateFormat.h"
#include "platform/app/EventGuard.h"
#include "platform/app/Exception.h"
#include "platform/app/Forms.h"
#include "platform/app/MessageDlg.h"
#include "platform/app/TextTrim.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QDate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

namespace {

// The button is held by a guarded pointer, which reads as null once the button is destroyed. The
// titles are only borrowed from the caller of EjecutarCaptura.
struct UnitState
{
    QPointer<TZPField> btnActual;
    const QStringList *slTitulos = nullptr;
    bool boDobleClick = false;
    QString stUltimaBusqueda;
};

// Built on first use: nothing of the module runs when its library is loaded.
UnitState &unitState()
{
    // The object is never deleted, so the references handed out by the accessors below stay valid
    // until the process ends.
    static auto *state = new UnitState();
    return *state;
}

// A name as the dialog compares names: upper-cased, without blanks or control characters
// around it.
QString normalised(const QString &name)
{
    return TrimControl(name).toUpper();
}

// Tells whether a search may use the typed text as it is; for other column types edtBusquedaChange
// converts it first.
bool isTextField(const TField *field)
{
    return field->DataType() == ftString || field->DataType() == ftMemo;
}

} // namespace

QPointer<TZPField> &gBtnActual()
{
    return unitState().btnActual;
}

const QStringList *&gSlTitulos()
{
    return unitState().slTitulos;
}

bool &gBoDobleClick()
{
    return unitState().boDobleClick;
}

QString &gStUltimaBusqueda()
{
    return unitState().stUltimaBusqueda;
}

TCaptura::TCaptura(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TCaptura>())
{
    ui->setupUi(this);
    // A fixed border and no title-bar buttons: the dialog ends through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);
    FitLabelsToCaptions(this);
    // The order counts: setupUi has made the widgets whose pointers are copied here, and the
    // handlers need CdsTmp and Datos1, which are also made here.
    buildComponents();
    bindHandlers();
}

// Defined here because unique_ptr needs the complete Ui::TCaptura to delete it, and the header
// only declares that type.
TCaptura::~TCaptura() = default;

void TCaptura::buildComponents()
{
    Label3 = ui->Label3;
    CmbCampos = ui->CmbCampos;
    Label4 = ui->Label4;
    edtBusqueda = ui->edtBusqueda;
    Label5 = ui->Label5;
    edtValor = ui->edtValor;
    SpeedButton1 = ui->SpeedButton1;
    DBGrid1 = ui->DBGrid1;
    ZNavegador1 = ui->ZNavegador1;
    Panel2 = ui->Panel2;
    BitBtnAceptar = ui->BitBtnAceptar;
    BitBtn2 = ui->BitBtn2;
    ZSDBQbe1 = ui->ZSDBQbe1;
    BitBtn3 = ui->BitBtn3;
    sistemas = ui->sistemas;
    ImgTarvel = ui->ImgTarvel;
    Label1 = ui->Label1;
    LblVersion = ui->LblVersion;
    LblNmVersion = ui->LblNmVersion;

    CdsTmp = new SClientDataSet(this);
    CdsTmp->setObjectName(QStringLiteral("CdsTmp"));
    CdsTmp->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTmp->SetCompany(0);
    CdsTmp->SetSAuditFields(false);
    Datos1 = new TDataSource(this);
    Datos1->setObjectName(QStringLiteral("Datos1"));
    Datos1->SetDataSet(CdsTmp);

    DBGrid1->SetDataSource(Datos1);
    DBGrid1->SetReadOnly(true);
    DBGrid1->ColorFilaA = Qt::white;
    DBGrid1->ColorFilaB = palette().color(QPalette::ToolTipBase);
    DBGrid1->ColorFoco = palette().color(QPalette::Highlight);
    // The criteria read the server anew, upper-cased, and no local filter stays over them.
    ZSDBQbe1->PermiteFiltro = false;
    ZSDBQbe1->Refrescar = true;
    ZSDBQbe1->SQLUpperCase = true;
    ZNavegador1->SetDataSource(Datos1);
    // Each button is one bit of the mask, and only the four movements through the rows are
    // switched on.
    ZNavegador1->SetVisibleButtons((1u << nbFirst) | (1u << nbPrior) | (1u << nbNext) |
                                   (1u << nbLast));

    QStyle *look = style();
    BitBtnAceptar->setIcon(look->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setIcon(look->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn3->setIcon(look->standardIcon(QStyle::SP_MessageBoxQuestion));
    SpeedButton1->setIcon(look->standardIcon(QStyle::SP_FileDialogContentsView));
    ZSDBQbe1->setIcon(look->standardIcon(QStyle::SP_FileDialogDetailedView));
}

void TCaptura::bindHandlers()
{
    CdsTmp->AfterOpen = [this](TDataSet *dataSet) {
        CdsTmpAfterOpen(dataSet);
    };
    Datos1->OnDataChange = [this](TDataSource *, TField *field) {
        Datos1DataChange(Datos1, field);
    };
    Connect(BitBtnAceptar, &QPushButton::clicked, this, [this] { acceptAndEnd(); });
    Connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    Connect(CmbCampos, &QComboBox::activated, CmbCampos, [this] { CmbCamposClick(CmbCampos); });
    Connect(edtBusqueda, &QLineEdit::textChanged, edtBusqueda,
            [this] { edtBusquedaChange(edtBusqueda); });
    Connect(SpeedButton1, &QToolButton::clicked, SpeedButton1,
            [this] { SpeedButton1Click(SpeedButton1); });
    edtBusqueda->installEventFilter(this);
    DBGrid1->viewport()->installEventFilter(this);
    // After the grid's own sizing, which knows only the fields' display widths.
    Connect(DBGrid1->GridModel(), &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    // Rows arriving behind the first ones only widen what they need.
    Connect(
        DBGrid1->GridModel(), &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last, auto &&...) { fitColumns(first, last); });
}

void TCaptura::fitColumns(int firstRow, int lastRow)
{
    QHeaderView *header = DBGrid1->horizontalHeader();
    const TDBGridModel *model = DBGrid1->GridModel();
    const QStyle *look = header->style();
    // Room for the order's arrow, which a click on the title shows.
    const int arrow = header->isSortIndicatorShown()
                          ? 0
                          : look->pixelMetric(QStyle::PM_HeaderMarkSize) +
                                look->pixelMetric(QStyle::PM_HeaderMargin);
    const int gridLine = DBGrid1->showGrid() ? 1 : 0;
    const bool allRows = firstRow == 0;
    if (lastRow < 0)
        lastRow = model->rowCount() - 1;
    for (int column = 0; column < model->columnCount(); ++column) {
        int width =
            allRows ? header->sectionSizeHint(column) + arrow : DBGrid1->columnWidth(column);
        // Every row, not only those in view: scrolling down never finds a value cut.
        for (int row = firstRow; row <= lastRow; ++row)
            width = qMax(width,
                         DBGrid1->sizeHintForIndex(model->index(row, column)).width() + gridLine);
        DBGrid1->setColumnWidth(column, width);
    }
}

bool TCaptura::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees a key before the line edit does, so the handler still finds the old text.
    // Keys that produce no text, such as the arrows, are passed over. Both branches only observe:
    // the event goes on to the base class afterwards.
    if (watched == edtBusqueda && event->type() == QEvent::KeyPress &&
        !static_cast<QKeyEvent *>(event)->text().isEmpty())
        GuardEvent(edtBusqueda, [this] { edtBusquedaKeyPress(edtBusqueda); });
    else if (watched == DBGrid1->viewport() && event->type() == QEvent::MouseButtonDblClick)
        GuardEvent(DBGrid1, [this] { DBGrid1DblClick(DBGrid1); });
    return QDialog::eventFilter(watched, event);
}

bool TCaptura::EjecutarCaptura(SDCOMConnection *Connection, TDataSet *DataSet,
                               const QStringList &SQL, const QStringList &Variables,
                               const QStringList &Destino, QStringList &Valores,
                               const QStringList &Titulos, const QString &Titulo)
{
    bool result = false;
    // Reset for each opening; a mark left by an earlier double click would turn a later cancel
    // into an acceptance.
    gBoDobleClick() = false;

    FVariables = Variables;
    FValores.clear();
    FDestino = Destino;
    FDataSet = DataSet;
    setWindowTitle(Titulo);

    CdsTmp->Close();
    CdsTmp->SetRemoteServer(Connection);
    CdsTmp->SetSQL(SQL);

    ZSDBQbe1->SetDataset(CdsTmp);
    // Published before the first query, because CdsTmpAfterOpen reads the titles when CdsTmp
    // opens.
    gSlTitulos() = &Titulos;

    // Also inside a longer word: the statement counts as filtered as soon as a line has it.
    bool filtered = false;
    for (const QString &line : SQL)
        filtered = filtered || line.toUpper().contains(QLatin1String("WHERE"));
    // A line such as "where A = 1" gives Tag 1 and a condition that continues with AND; without
    // such a line Tag is 0 and the condition has to bring its own WHERE.
    ZSDBQbe1->Tag = filtered ? 1 : 0;

    ZSDBQbe1->FormatoFecha = EnsureShortDateFormat();
    ZSDBQbe1->RecordarCriterios = true;
    ZSDBQbe1->Inicializar(false);

    // No row meets the condition: the columns are known before any row is read.
    ZSDBQbe1->Zquery(filtered ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));
    DBGrid1->setEnabled(true);

    // The show steps run here, before the modal loop, so that the criteria dialog never runs
    // inside another dialog's show event.
    FormShow(this);
    if (exec() == QDialog::Accepted)
        result = true;
    // A double click closes the dialog through reject(), so exec() does not report it and the mark
    // has to.
    if (gBoDobleClick())
        result = true;

    // When nothing was collected, as after a plain cancel, Valores keeps what the caller had. If
    // the third variable name is blank, the two values before it are still handed back.
    if (!FValores.isEmpty())
        Valores = FValores;
    CdsTmp->Close();
    // The list belongs to the caller, so the pointer is dropped before returning.
    gSlTitulos() = nullptr;
    return result;
}

void TCaptura::FormShow(QObject *)
{
    ZSDBQbe1->setAutoRaise(false);
    const QDate today = QDate::currentDate();
    // In the year 2031 the label reads "Versión 31.0 2031".
    LblVersion->setText(QStringLiteral("Versión ") + today.toString(QStringLiteral("yy")) +
                        QStringLiteral(".0 ") + today.toString(QStringLiteral("yyyy")));
    FitLabelsToCaptions(sistemas);
    // An empty condition lists the rows at once; otherwise the button is clicked from code and the
    // criteria come first.
    if (FBoAbrir)
        ZSDBQbe1->Zquery(QString());
    else
        ZSDBQbe1->click();

    // Filled after the query, from the columns CdsTmp then has. Each item shows a title but
    // carries the field name as its code, and the search goes by that code.
    CmbCampos->ClearItems();
    const QStringList *titles = gSlTitulos();
    for (int column = 0; column < CdsTmp->FieldCount(); ++column) {
        const QString name = CdsTmp->Fields().at(column)->FieldName();
        // A title list shorter than the columns names the rest by their field names.
        const bool titled = titles && !titles->isEmpty() && column < titles->size();
        CmbCampos->AddItem(titled ? titles->at(column) : name, name);
    }
    // With no columns nothing is selected, and edtBusquedaChange then stops at its index check.
    CmbCampos->setCurrentIndex(CmbCampos->count() > 0 ? 0 : -1);
    edtBusqueda->clear();
    edtValor->clear();
}

void TCaptura::CdsTmpAfterOpen(TDataSet *)
{
    const QStringList *titles = gSlTitulos();
    if (titles && !titles->isEmpty()) {
        if (titles->size() != CdsTmp->FieldCount()) {
            ShowMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
        } else {
            for (int column = 0; column < CdsTmp->FieldCount(); ++column)
                CdsTmp->Fields().at(column)->SetDisplayLabel(titles->at(column));
        }
    }
    // The grid lays its columns out anew, under their titles.
    DBGrid1->resize(DBGrid1->width() + 1, DBGrid1->height());
    DBGrid1->resize(DBGrid1->width() - 1, DBGrid1->height());
    DBGrid1->LayoutColumns();
    fitColumns();
}

void TCaptura::Datos1DataChange(QObject *, TField *)
{
    // Accept is offered only while there is a row to copy. The double click does not pass through
    // this button and makes the same test itself.
    BitBtnAceptar->setEnabled(CdsTmp->Active() && !CdsTmp->IsEmpty());
}

void TCaptura::acceptAndEnd()
{
    // The accept ends the dialog with OK whatever its handler does; a refusal from a field is
    // still shown once the click has returned.
    struct EndWithOk
    {
        TCaptura *dialog;
        // The destructor runs on a normal return and also while an exception unwinds; the
        // exception then travels on to the guard around the click.
        ~EndWithOk() { dialog->done(QDialog::Accepted); }
    } end{this};
    BitBtnAceptarClick(BitBtnAceptar);
}

void TCaptura::BitBtnAceptarClick(QObject *)
{
    // The first refused line ends the copying. Values collected and fields written by the lines
    // before it stay as they are; nothing is rolled back.
    for (int line = 0; line < FVariables.size(); ++line) {
        if (!copyLine(line))
            return;
    }
}

// The caller passes a name already normalised; the field names get the same treatment here, so a
// column called "Codigo" is found as "CODIGO". Null means that no column matches.
TField *TCaptura::queryColumn(const QString &normalisedName) const
{
    for (TField *field : CdsTmp->Fields()) {
        if (normalised(field->FieldName()) == normalisedName)
            return field;
    }
    return nullptr;
}

// Handles one index of the parallel lists FVariables and FDestino. The value is collected before
// the destination is checked, so a line refused for its destination has still added its value to
// FValores.
bool TCaptura::copyLine(int line)
{
    const QString name = normalised(FVariables[line]);
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("[Error en VARIABLES][Linea (%1) vacia ]").arg(line + 1));
        return false;
    }
    // Stored back because writeDestination reads the name again by its index.
    FVariables[line] = name;
    if (FDataSet && !queryColumn(name)) {
        ShowMessage(
            QStringLiteral("[Error en VARIABLES][no existe variable <%1> en Query ]").arg(name));
        return false;
    }
    // Without a destination the name was not checked: a missing column raises here.
    FValores.append(CdsTmp->FieldByName(name)->AsString());
    // Without a dataset the lookup only collects values, and the destinations are not looked at.
    if (!FDataSet)
        return true;

    const QString destination = line < FDestino.size() ? normalised(FDestino[line]) : QString();
    if (line < FDestino.size())
        FDestino[line] = destination;
    if (destination.isEmpty()) {
        ShowMessage(QStringLiteral("[Error en DESTINO][Linea (%1) vacia ]").arg(line + 1));
        return false;
    }
    // A dataset that is not in edit or insert state is left alone, but the line still succeeds and
    // its value reaches the caller.
    if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert)
        return true;
    // Done before the write, so that LookUpResult is settled by the time the destination field
    // changes.
    keepLookUpResult();
    writeDestination(line);
    return true;
}

void TCaptura::keepLookUpResult()
{
    TZPField *button = gBtnActual();
    if (!button)
        return;
    if (button->LookUpField.isEmpty()) {
        // Without a field to look up, a result from an earlier lookup must not remain on the
        // button.
        button->LookUpResult.clear();
        return;
    }
    if (TField *column = CdsTmp->FindField(button->LookUpField.trimmed())) {
        button->LookUpResult = column->AsString();
        return;
    }
    // A wrong field name is only reported: LookUpResult keeps its previous value and the copying
    // goes on.
    MessageDlg(QStringLiteral(" Error de parametrización de componente [%1] campo LookUpField "
                              "[%2] no encontrado en query de consulta ")
                   .arg(button->objectName(), button->LookUpField),
               QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

void TCaptura::writeDestination(int line)
{
    // A name the dataset does not know raises here, before the tag has been touched.
    TField *destination = FDataSet->FieldByName(FDestino[line]);
    const int tag = destination->Tag();
    // The raised tag marks the field during the assignment: code that runs because of it sees 1005
    // for a field whose tag is 5.
    destination->SetTag(tag + 1000);
    try {
        destination->SetAsString(CdsTmp->FieldByName(FVariables[line])->AsString());
    } catch (...) {
        // A refused value must not leave the mark behind, or a second attempt would add another
        // 1000.
        destination->SetTag(tag);
        throw;
    }
    destination->SetTag(tag);
}

void TCaptura::DBGrid1DblClick(QObject *)
{
    if (!CdsTmp->Active() || CdsTmp->IsEmpty())
        return;
    // An exception from the copying leaves the handler here, so the dialog stays open and the mark
    // stays false. A line refused with a message does not prevent the closing.
    BitBtnAceptarClick(BitBtnAceptar);
    reject();
    // Setting the mark after reject() is early enough, because exec() returns to EjecutarCaptura
    // only once this event has ended.
    gBoDobleClick() = true;
}

void TCaptura::CmbCamposClick(QObject *)
{
    // Text typed for the previous column may not convert to the type of the new one. Clearing it
    // fires textChanged, and edtBusquedaChange returns at once on empty text.
    edtBusqueda->clear();
    edtValor->clear();
}

void TCaptura::edtBusquedaKeyPress(QObject *)
{
    // Holds the text from before the key: if "12" becomes "12x" and the column refuses it,
    // edtBusquedaChange puts "12" back.
    gStUltimaBusqueda() = edtBusqueda->text();
}

void TCaptura::edtBusquedaChange(QObject *)
{
    const QString text = edtBusqueda->text();
    if (text.isEmpty() || !CdsTmp->Active() || CdsTmp->IsEmpty())
        return;
    const int index = CmbCampos->currentIndex();
    if (index < 0 || index >= CmbCampos->Codigos.size())
        return;
    TField *column = CdsTmp->FieldByName(CmbCampos->Codigos[index]);
    QVariant key = text;
    if (!isTextField(column)) {
        // Putting the previous text back fires textChanged again, so a nested call searches for
        // that text before this one returns. If the text is unchanged Qt sends no signal, which
        // ends the nesting.
        try {
            key = column->Convert(text);
        } catch (const Exception &) {
            // Not a value of the column: the previous text comes back, without a word.
            edtBusqueda->setText(gStUltimaBusqueda());
            edtValor->clear();
            return;
        }
    }
    // Case is ignored and the beginning of a value is enough: "gar" can stop at "GARCIA". The
    // result is not used, so a search that finds nothing gives no message.
    CdsTmp->Locate(column->FieldName(), key, TLocateOptions(loCaseInsensitive) | loPartialKey);
}

void TCaptura::SpeedButton1Click(QObject *)
{
    // No key press precedes this change, so the text to fall back on is saved here. The assignment
    // then starts the search through textChanged.
    gStUltimaBusqueda() = edtBusqueda->text();
    edtBusqueda->setText(edtValor->text());
}

// The guarded pointer empties by itself when the dialog is destroyed, and AbrirCaptura then raises
// instead of using it.
QPointer<TCaptura> &Captura()
{
    static auto *reference = new QPointer<TCaptura>();
    return *reference;
}

bool AbrirCaptura(TZPField *Button)
{
    TCaptura *dialog = Captura();
    if (!dialog)
        throw Exception(QStringLiteral("El diálogo de ayuda no está disponible."));
    // A button with tag 0 opens on the rows, one with another tag on the criteria.
    dialog->FBoAbrir = Button->Tag == 0;
    gBtnActual() = Button;
    // Valores is passed by reference, so the collected values land directly in the button.
    return dialog->EjecutarCaptura(Button->Connection(), Button->DataSet, Button->SQL,
                                   Button->Variables, Button->Destino, Button->Valores,
                                   Button->Titulos, Button->Titulo);
}
