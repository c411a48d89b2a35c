#pragma once

#include "TarvelPlatformExport.h"

#include "platform/data/DataSource.h"

#include <QFlags>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QKeySequence;
class QToolButton;
class TDataSet;
class TDataSource;

enum TNavigateBtn {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh
};
constexpr int kNavigateButtonCount = nbRefresh + 1;

// A record navigator: one button per dataset action, enabled as the dataset's state allows.
class TARVEL_PLATFORM_EXPORT TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);

    TDataSource *DataSource() const { return m_source; }
    void SetDataSource(TDataSource *source);

    // Bit i set: button i shows.
    void SetVisibleButtons(unsigned visible);
    unsigned VisibleButtons() const { return m_visible; }
    // One hint per button; an empty list gives the standard hints.
    void SetHints(const QStringList &hints);
    const QStringList &Hints() const { return m_hints; }
    bool ConfirmDelete = true;

    QToolButton *Button(TNavigateBtn button) const { return m_buttons[button]; }
    // Runs the button's action as a click does; raises what the dataset raises.
    virtual void BtnClick(TNavigateBtn button);

    // After an action has run.
    std::function<void(TNavigateBtn)> OnClick;

protected:
    // The action itself; a derived navigator adds to it.
    virtual void DoAction(TNavigateBtn button, TDataSet *dataSet);
    virtual bool ButtonEnabled(TNavigateBtn button, const TDataSet *dataSet) const;
    void updateButtons();

private:
    static QStringList standardHints();
    void addShortcut(TNavigateBtn button, const QKeySequence &keys);

    QPointer<TDataSource> m_source;
    QToolButton *m_buttons[kNavigateButtonCount];
    unsigned m_visible = (1u << kNavigateButtonCount) - 1;
    QStringList m_hints;
};
