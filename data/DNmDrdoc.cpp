#include "data/DNmDrdoc.h"

TDtmNmDrdoc::TDtmNmDrdoc(QObject *parent)
    : TDataModule(parent)
{
    setObjectName(QStringLiteral("DtmNmDrdoc"));
}

TDtmNmDrdoc::~TDtmNmDrdoc() = default;

QPointer<TDtmNmDrdoc> &DtmNmDrdoc()
{
    // A pointer made on first use: the library's load runs no constructor.
    static auto *reference = new QPointer<TDtmNmDrdoc>();
    return *reference;
}
