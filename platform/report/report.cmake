# The report engine: designs, their script, page preparation over dataset wrappers, prepared
# pages as drawing primitives, drawing with QPainter, PDF export and the listing file.
target_sources(TarvelPlatform PRIVATE
    report/ReportModel.h report/ReportModel.cpp
    report/PreparedReport.h report/PreparedReport.cpp
    report/TemplateLoader.h report/TemplateLoader.cpp
    report/TextTemplate.h report/TextTemplate.cpp
    report/TextLayout.h report/TextLayout.cpp
    report/GlyphTable.h report/GlyphTable.cpp
    report/ReportScript.h report/ReportScript.cpp
    report/ReportDataSet.h report/ReportDataSet.cpp
    report/ReportPreparer.h report/ReportPreparer.cpp
    report/BandFit.h report/BandFit.cpp
    report/Report.h report/Report.cpp
    report/ReportRenderer.h report/ReportRenderer.cpp
    report/PdfExport.h report/PdfExport.cpp
    report/ListingFile.h report/ListingFile.cpp
    report/DesignValues.h report/DesignValues.cpp
)
