# The text export filters of the banded reports: plain text, HTML and CSV in Windows-1252.
target_sources(TarvelPlatform PRIVATE
    report/ExportPages.h
    report/TextExports.h report/TextExports.cpp
)
