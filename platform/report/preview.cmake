# The report engine's preview window, its progress window and its batch replacement, a PDF
# export.
target_sources(TarvelPlatform PRIVATE
    report/BatchExport.h report/BatchExport.cpp
    report/Preview.h report/Preview.cpp
    report/PreviewForm.h report/PreviewForm.cpp report/PreviewForm.ui
    report/PreviewPages.h report/PreviewPages.cpp
)
