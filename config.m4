dnl tolvex: RFC client and server functions for PHP.

PHP_ARG_ENABLE([tolvex],
  [whether to enable tolvex support],
  [AS_HELP_STRING([--enable-tolvex], [Enable tolvex support])],
  [yes])

PHP_ARG_WITH([tolvex-rfc],
  [for the RFC library to link],
  [AS_HELP_STRING([[--with-tolvex-rfc[=DIR]]],
    [Link the RFC library librfc from DIR (DIR/lib or DIR) instead of compiling the bundled rfclib])],
  [no],
  [no])

PHP_ARG_ENABLE([tolvex-werror],
  [whether to treat compiler warnings as errors],
  [AS_HELP_STRING([--enable-tolvex-werror], [Fail the build on any compiler warning (the project's own builds)])],
  [no],
  [no])

if test "$PHP_TOLVEX" != "no"; then
  PHP_REQUIRE_CXX()
  tolvex_werror=""
  test "$PHP_TOLVEX_WERROR" = "yes" && tolvex_werror="-Werror"

  tolvex_srcdir="${abs_srcdir:-.}"

  dnl The release, from the one file that names it (composer's package and the
  dnl tags follow it): phpversion('tolvex') and the module entry show it.
  AC_MSG_CHECKING([for the tolvex release])
  tolvex_version=`sed -n '1s/^\([[0-9]][[0-9]]*\.[[0-9]][[0-9]]*\.[[0-9]][[0-9]]*\)[[[:space:]]]*$/\1/p' "$tolvex_srcdir/VERSION" 2>/dev/null`
  test -n "$tolvex_version" || AC_MSG_ERROR([no release MAJOR.MINOR.PATCH in $tolvex_srcdir/VERSION])
  AC_MSG_RESULT([$tolvex_version])
  AC_DEFINE_UNQUOTED([PHP_TOLVEX_VERSION], ["$tolvex_version"], [the tolvex release])

  dnl The module's sources, by name: a file not named here is not compiled in.
  dnl The build directories, and scripts/module-files.sh, follow from these lists.
  tolvex_sources="
    module/alloc.cpp module/common.cpp module/definition.cpp module/login.cpp module/tolvex.cpp module/script_keys.cpp module/script_values.cpp
    client/calls.cpp client/connection.cpp client/debug_info.cpp client/discover.cpp
    client/function.cpp client/tables.cpp client/parameters.cpp
    server/connections.cpp server/serving.cpp server/trfc.cpp
    cal/calls.cpp cal/descriptor.cpp cal/discovery.cpp cal/entry.cpp cal/layout.cpp cal/status_texts.cpp cal/tables.cpp cal/texts.cpp cal/types.cpp cal/values.cpp
    cal/access.cpp cal/codec.cpp
    sal/sal.cpp
    objects/call_stats.cpp objects/connection.cpp objects/connection_flight.cpp objects/exceptions.cpp objects/function.cpp objects/metadata.cpp
    objects/pending.cpp objects/persistent.cpp objects/pool.cpp objects/registration.cpp objects/server.cpp
    objects/server_discovery.cpp objects/server_dispatch.cpp objects/server_loop.cpp objects/server_options.cpp
    objects/server_register.cpp objects/server_tids.cpp objects/startup.cpp objects/tid_store.cpp
    objects/transaction.cpp objects/values.cpp
  "
  dnl The bundled RFC library and the protocol it speaks, compiled in unless
  dnl --with-tolvex-rfc names another library.
  tolvex_rfc_sources="
    rfclib/async_call.cpp rfclib/bcd.cpp rfclib/call.cpp rfclib/connect_string.cpp rfclib/connection.cpp
    rfclib/entries.cpp rfclib/errors.cpp rfclib/itab.cpp rfclib/request.cpp rfclib/server_program.cpp
    rfclib/structure.cpp rfclib/trace.cpp rfclib/version.cpp
    wire/call_codec.cpp wire/frame.cpp wire/packed.cpp wire/stream.cpp wire/stream_bytes.cpp wire/stream_frames.cpp wire/stream_tls.cpp
    wire/tls.cpp wire/types.cpp
  "

  if test "$PHP_TOLVEX_RFC" != "no" && test "$PHP_TOLVEX_RFC" != "yes"; then
    AC_MSG_CHECKING([for librfc in $PHP_TOLVEX_RFC])
    if test -f "$PHP_TOLVEX_RFC/lib/librfc.so" || test -f "$PHP_TOLVEX_RFC/lib/librfc.a"; then
      tolvex_rfc_libdir="$PHP_TOLVEX_RFC/lib"
    elif test -f "$PHP_TOLVEX_RFC/librfc.so" || test -f "$PHP_TOLVEX_RFC/librfc.a"; then
      tolvex_rfc_libdir="$PHP_TOLVEX_RFC"
    else
      AC_MSG_ERROR([no librfc.so or librfc.a in $PHP_TOLVEX_RFC or $PHP_TOLVEX_RFC/lib])
    fi
    AC_MSG_RESULT([$tolvex_rfc_libdir])
    PHP_ADD_LIBRARY_WITH_PATH(rfc, $tolvex_rfc_libdir, TOLVEX_SHARED_LIBADD)
  else
    tolvex_sources="$tolvex_sources $tolvex_rfc_sources"
    dnl Its streams speak TLS through OpenSSL.
    PHP_ADD_LIBRARY(ssl, 1, TOLVEX_SHARED_LIBADD)
    PHP_ADD_LIBRARY(crypto, 1, TOLVEX_SHARED_LIBADD)
  fi

  dnl Only get_module leaves the module: hidden by default, and a version script
  dnl where the linker takes one (GNU ld, gold, lld).
  tolvex_map="$tolvex_srcdir/module/exports.map"
  AC_MSG_CHECKING([whether the linker accepts a version script])
  tolvex_save_LDFLAGS=$LDFLAGS
  LDFLAGS="$LDFLAGS -Wl,--version-script=$tolvex_map"
  AC_LINK_IFELSE([AC_LANG_PROGRAM([], [])], [tolvex_version_script=yes], [tolvex_version_script=no])
  LDFLAGS=$tolvex_save_LDFLAGS
  AC_MSG_RESULT([$tolvex_version_script])
  if test "$tolvex_version_script" = "yes"; then
    TOLVEX_SHARED_LIBADD="$TOLVEX_SHARED_LIBADD -Wl,--version-script=$tolvex_map"
  fi

  PHP_ADD_LIBRARY(stdc++, 1, TOLVEX_SHARED_LIBADD)
  PHP_ADD_LIBRARY(pthread, 1, TOLVEX_SHARED_LIBADD)
  PHP_SUBST(TOLVEX_SHARED_LIBADD)
  PHP_NEW_EXTENSION(tolvex, $tolvex_sources, $ext_shared,,
    [-std=c++17 -I@ext_srcdir@ -Wall -Wextra $tolvex_werror -Wno-unused-parameter -Wno-missing-field-initializers -fvisibility=hidden -fvisibility-inlines-hidden -DZEND_ENABLE_STATIC_TSRMLS_CACHE=1],
    cxx)
  for tolvex_dir in `for f in $tolvex_sources; do dirname $f; done | sort -u`; do
    PHP_ADD_BUILD_DIR($ext_builddir/$tolvex_dir)
  done
fi
