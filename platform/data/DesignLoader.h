#pragma once

#include "TarvelPlatformExport.h"

#include "platform/app/DesignReader.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataTypes.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>

class QObject;
class TClientDataSet;
class TField;

// Builds the datasets of a stored data-module design (a JSON resource) into their owner:
// providers, command texts, parameters, persistent fields and their settings, by-name links to
// components of other objects (resolved by the application object), and events bound to the
// owner's handlers by name.
class TARVEL_PLATFORM_EXPORT TDesignLoader
{
public:
    using DataSetFactory =
        std::function<TClientDataSet *(const QString &className, QObject *owner)>;
    using FieldEvent = std::function<void(TField *)>;

    TDesignLoader(QObject *owner, DataSetFactory factory);

    void Handle(const QString &handlerName, TDataSet::Event handler);
    void HandleField(const QString &handlerName, FieldEvent handler);

    // Raises Exception (DesignReader's wording) when the design cannot be read, names something
    // unknown, gives a value of the wrong type or lacks a required property.
    void Load(const QString &path);
    // One dataset of a larger design (a report form's), read by that design's reader.
    void LoadComponent(const QJsonObject &design, const DesignReader &reader);

private:
    void loadComponent(const QJsonObject &design);
    void loadParams(TClientDataSet *dataSet, const QJsonValue &params);
    void loadFields(TClientDataSet *dataSet, const QJsonValue &fields);
    void loadField(TClientDataSet *dataSet, const QJsonObject &design);
    TProviderFlags providerFlags(const QJsonArray &names, const QString &owner) const;
    void bindEvents(TClientDataSet *dataSet, const QJsonObject &events);
    TDataSet::Event handler(const QString &name) const;
    FieldEvent fieldHandler(const QString &name) const;

    QObject *m_owner;
    DataSetFactory m_factory;
    QHash<QString, TDataSet::Event> m_handlers;
    QHash<QString, FieldEvent> m_fieldHandlers;
    DesignReader m_reader;
};
