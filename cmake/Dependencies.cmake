# The backing libraries of the platform layer (installed by scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# Text layout and drawing over cairo, with the font chosen through a private fontconfig configuration.
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)

# mbed TLS ships no CMake or pkg-config files on Debian.
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
find_library(MBEDTLS_LIBRARY mbedtls REQUIRED)
add_library(mbedtls::mbedcrypto INTERFACE IMPORTED)
target_link_libraries(mbedtls::mbedcrypto INTERFACE ${MBEDCRYPTO_LIBRARY})
add_library(mbedtls::mbedx509 INTERFACE IMPORTED)
target_link_libraries(mbedtls::mbedx509 INTERFACE ${MBEDX509_LIBRARY} mbedtls::mbedcrypto)

# cpp-httplib, for the stand-in servers, built with OpenSSL; Debian keeps its implementation in a
# shared library beside the header.
find_library(CPP_HTTPLIB_LIBRARY cpp-httplib REQUIRED)
add_library(httplib::httplib INTERFACE IMPORTED)
target_compile_definitions(httplib::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(httplib::httplib INTERFACE ${CPP_HTTPLIB_LIBRARY} OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
                      Threads::Threads)

# GLib's main context (served by the main run loop) and the web engine with its toolkit.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
