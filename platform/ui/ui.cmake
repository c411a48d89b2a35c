target_sources(TarvelPlatform PRIVATE
    ui/DBGridModel.h ui/DBGridModel.cpp
    ui/DBGrid.h ui/DBGrid.cpp
    ui/DBEdit.h ui/DBEdit.cpp
    ui/DBNavigator.h ui/DBNavigator.cpp
)
