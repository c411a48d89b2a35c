target_sources(TarvelPlatform PRIVATE
    app/Exception.h app/Exception.cpp
    app/Application.h app/Application.cpp
    app/DateFormat.h app/DateFormat.cpp
    app/EventGuard.h app/EventGuard.cpp
    app/MessageDlg.h app/MessageDlg.cpp
    app/Forms.h app/Forms.cpp
    app/Translations.h app/Translations.cpp
    app/TextTrim.h app/TextTrim.cpp
    app/WholeFile.h app/WholeFile.cpp
    app/DesignReader.h app/DesignReader.cpp
)
