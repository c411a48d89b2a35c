// A host that loads the module before it has made its QApplication: the load is refused with a
// message on standard error instead of the abort that a widget without an application means.
#include "platform/app/Application.h"

#include <QCoreApplication>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using LoadWide = std::uint32_t (*)(std::int32_t, const char16_t *, const char16_t *,
                                   const char16_t *, const char16_t *, const char16_t *,
                                   const char16_t *, const char16_t *, const char16_t *);

LoadWide loadExport()
{
    void *library = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        ADD_FAILURE() << dlerror();
    return library ? reinterpret_cast<LoadWide>(dlsym(library, "ZOpLoadDllW")) : nullptr;
}

std::uint32_t loadCapturingStandardError(std::string &shown)
{
    const LoadWide load = loadExport();
    if (!load)
        return 0;
    testing::internal::CaptureStderr();
    const std::uint32_t handle =
        load(0, u"", u"", u"", u"DEMO", u"demo", u"1", u"", u"1.0;01/01/2026");
    shown = testing::internal::GetCapturedStderr();
    return handle;
}

const char kMessage[] = "No se puede cargar el módulo: el programa anfitrión no ha creado su "
                        "aplicación Qt (QApplication).\n";

// Both tests run in this order: the first before any Qt application object exists.
TEST(NoApplication, LoadWithoutAnyApplicationReturnsNoWindowAndSaysWhy)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::string shown;
    EXPECT_EQ(loadCapturingStandardError(shown), 0u);
    EXPECT_EQ(shown, kMessage);
    EXPECT_TRUE(Application().Components().isEmpty());
}

TEST(NoApplication, LoadInAConsoleApplicationReturnsNoWindowAndSaysWhy)
{
    int argc = 1;
    char name[] = "NoApplicationTest";
    char *argv[] = {name, nullptr};
    QCoreApplication console(argc, argv);
    std::string shown;
    EXPECT_EQ(loadCapturingStandardError(shown), 0u);
    EXPECT_EQ(shown, kMessage);
    EXPECT_TRUE(Application().Components().isEmpty());
}

} // namespace
