#pragma once

#include "platform/ui/DBNavigator.h"

// The suite's record navigator.
class TZNavegador : public TDBNavigator
{
    Q_OBJECT
public:
    explicit TZNavegador(QWidget *parent = nullptr);
};
