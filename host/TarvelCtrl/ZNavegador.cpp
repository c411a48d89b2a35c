#include "host/TarvelCtrl/ZNavegador.h"

TZNavegador::TZNavegador(QWidget *parent)
    : TDBNavigator(parent)
{}
