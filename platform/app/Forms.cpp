#include "platform/app/Forms.h"

TForm::TForm(QWidget *parent)
    : QWidget(parent)
{}

TForm::~TForm() = default;

void TForm::FormCreate(QObject *) {}

TDataModule::TDataModule(QObject *parent)
    : QObject(parent)
{}

TDataModule::~TDataModule() = default;

void TDataModule::DataModuleCreate(QObject *) {}
