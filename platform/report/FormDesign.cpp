#include "platform/report/FormDesign.h"

#include "platform/app/DesignReader.h"

#include <QJsonArray>
#include <QStringList>

namespace {

const QLatin1String kInherits("inherits");
const QLatin1String kInherited("inherited");
const QLatin1String kName("name");

// A form derives from a few ancestors at most; a longer chain is a loop.
constexpr int kMaxAncestors = 8;

DesignReader reader(const QString &path)
{
    return DesignReader(QStringLiteral("form design"), path);
}

[[noreturn]] void fail(const QString &path, const QString &what)
{
    reader(path).fail(what);
}

// An empty array is no component list, so in applyChanges it replaces the ancestor's value instead
// of merging with it.
bool isComponentList(const QJsonValue &value)
{
    if (!value.isArray() || value.toArray().isEmpty())
        return false;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject() || !item.toObject().contains(kName))
            return false;
    }
    return true;
}

QJsonObject applyChanges(QJsonObject base, const QJsonObject &changes, const QString &path);

// base grows while the changes are applied, so adding one name twice in the same design fails like
// a clash with the ancestor. Changed components keep their places and new ones go to the end.
QJsonArray mergeComponents(QJsonArray base, const QJsonArray &changes, const QString &path)
{
    for (const QJsonValue &item : changes) {
        QJsonObject change = item.toObject();
        const QString name = change.value(kName).toString();
        qsizetype found = -1;
        for (qsizetype i = 0; i < base.size(); ++i) {
            if (base.at(i).toObject().value(kName).toString() == name)
                found = i;
        }
        // Taken out, not just read, so that the mark does not end up in the merged component. A
        // component without it counts as an addition.
        const bool inherited = change.take(kInherited).toBool();
        if (inherited && found < 0)
            fail(path, QStringLiteral("changes an inherited component %1 that its ancestor lacks")
                           .arg(name));
        if (!inherited && found >= 0)
            fail(path,
                 QStringLiteral("adds a component %1 that its ancestor already has").arg(name));
        if (inherited)
            base[found] = applyChanges(base.at(found).toObject(), change, path);
        else
            base.append(change);
    }
    return base;
}

QJsonObject applyChanges(QJsonObject base, const QJsonObject &changes, const QString &path)
{
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const QJsonValue current = base.value(it.key());
        // A list that base lacks merges into an empty one, which still refuses a change to a
        // component that is not there.
        if (isComponentList(it.value()) && (current.isUndefined() || current.isArray()))
            base.insert(it.key(), mergeComponents(current.toArray(), it.value().toArray(), path));
        else if (it.value().isObject() && current.isObject())
            base.insert(it.key(), applyChanges(current.toObject(), it.value().toObject(), path));
        else
            base.insert(it.key(), it.value());
    }
    return base;
}

QJsonObject loadChain(const QString &path, QStringList &chain)
{
    if (chain.contains(path) || chain.size() >= kMaxAncestors)
        fail(path,
             QStringLiteral("inherits itself through %1").arg(chain.join(QLatin1String(", "))));
    chain << path;
    QJsonObject design = reader(path).read();
    if (!design.contains(kInherits))
        return design;
    const QString ancestor = design.take(kInherits).toString();
    return applyChanges(loadChain(ancestor, chain), design, path);
}

} // namespace

namespace FormDesign {

QJsonObject load(const QString &path)
{
    QStringList chain;
    return loadChain(path, chain);
}

} // namespace FormDesign
