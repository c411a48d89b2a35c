#pragma once

#include "TarvelPlatformExport.h"

#include "platform/report/ReportModel.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// What a script may reach of the engine, resolved when the script is compiled.
enum class TScriptMember {
    NewPage,            // Engine.NewPage
    PageNo,             // Engine.PageNo
    Visible,            // a band's or element's Visible
    Height,             // a band's Height
    Name,               // any component's Name
    Text,               // an element's Text
    DataSetRecNo,       // a data band's DataSet.RecNo
    DataSetRecordCount, // a data band's DataSet.RecordCount
    DataSetEof,         // a data band's DataSet.Eof
};

// The engine's side of a running script.
class TARVEL_PLATFORM_EXPORT TScriptHost
{
public:
    virtual ~TScriptHost();
    virtual QVariant read(const QString &component, TScriptMember member) = 0;
    virtual void write(const QString &component, TScriptMember member, const QVariant &value) = 0;
    virtual void call(const QString &component, TScriptMember member) = 0;
};

namespace ScriptInternal {
struct Procedure;
}

// The template's script: procedures with a sender parameter, begin … end, if … then … else,
// assignments, comparisons and arithmetic, property paths over the template's components
// (MasterData1.DataSet.RecNo) and calls such as Engine.NewPage, and a main block. Compiling
// checks every name against the design, so nothing unknown is found halfway through a print.
class TARVEL_PLATFORM_EXPORT TReportScript
{
public:
    // Raises Exception "<template> (<file>), line L, column C: ..." on a syntax error or an
    // unknown name.
    static std::shared_ptr<TReportScript> compile(const TReportDesign &design);
    ~TReportScript();

    bool hasProcedure(const QString &name) const;
    // Runs a procedure with its sender (the component whose event fired).
    void run(const QString &procedure, const QString &sender, TScriptHost &host) const;
    // Runs the main block (empty in most templates).
    void runMain(TScriptHost &host) const;

private:
    TReportScript();

    QHash<QString, std::shared_ptr<ScriptInternal::Procedure>> m_procedures; // lower-case names
    std::shared_ptr<ScriptInternal::Procedure> m_main;
};
