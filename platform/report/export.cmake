# The banded report forms on the report engine: the second kind of design (a report form's
# report component), forms derived from other forms' designs, their export filters (plain
# text, HTML and CSV in Windows-1252) and their printer-setup dialog.
target_sources(TarvelPlatform PRIVATE
    report/ExportPages.h
    report/TextExports.h report/TextExports.cpp
    report/QRExportFilters.h report/QRExportFilters.cpp
    report/PrinterSetupDialog.h report/PrinterSetupDialog.cpp
    report/FormDesign.h report/FormDesign.cpp
    report/BandedDesign.h report/BandedDesign.cpp
    report/QuickRep.h report/QuickRep.cpp
    report/ReportFormLoader.h report/ReportFormLoader.cpp
)
