#pragma once

#include "platform/ui/DBNavigator.h"

#include <QString>

#include <memory>

class QWidget;
class SClientDataSet;
class TFrmNmDrdoc;
class TTarvelDBgrid;

// The module loaded through its lifetime as the host loads it, its window embedded in a frame
// of 866x305 that is shown and exposed, and the clerk's actions on it.
class TWindowDriver
{
public:
    TWindowDriver() = default;
    ~TWindowDriver();
    TWindowDriver(const TWindowDriver &) = delete;
    TWindowDriver &operator=(const TWindowDriver &) = delete;

    // The module's load export: login, company list, company switch, the relation's records.
    // Raises std::runtime_error when it returns no window.
    void Load(const QString &server, const QString &password);
    // Embeds the window in the host's frame and waits until the frame is exposed.
    void ShowInFrame();
    void Unload();
    // The frame as the clerk sees it, written to a PNG file.
    void SaveScreenshot(const QString &file) const;

    TFrmNmDrdoc *Window() const;
    TTarvelDBgrid *Grid() const;
    SClientDataSet *Relation() const;
    // The grid's top visible row (0-based).
    int TopRow() const;

    void PressInGrid(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void ClickNavigator(TNavigateBtn button);
    // A click on the title of the grid's column that shows the field (it orders the records).
    void ClickColumnTitle(const QString &fieldName);
    // The company selector's next (down) or previous (up) entry, as a clerk picks it by key.
    void StepCompany(bool down);
    void TypeIdentification(const QString &code);
    void PressEnterInIdentification();
    // Replaces the current record's category in DBECodCado and confirms it with Enter, as a
    // clerk does (the first key puts the record in edit).
    void ReplaceCategory(const QString &code);

private:
    std::unique_ptr<QWidget> m_frame;
    bool m_loaded = false;
};

// Lets the window handle what its last step queued: layouts, deferred item layouts, painting.
void SettleEvents();

// A benchmark's process: offscreen unless a platform is named (before the QApplication), then
// test paths, the substitute font and messages recorded, so that any message stops a run.
void UseOffscreenUnlessSet();
void PrepareBenchProcess();
// What the host has done before it loads the module: its frame and its login dialog shown,
// with their fonts and style loaded, so the first timed load pays no more than the host's does.
void ShowTheHostsLoginOnce();
