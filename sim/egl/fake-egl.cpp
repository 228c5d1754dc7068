// Stand-in for the platform's libEGL.so.1, in one of five behaviours chosen at
// build time (ZYN_EGL_FAILING, ZYN_EGL_HANGING, ZYN_EGL_CRASHING,
// ZYN_EGL_SILENT, or none: working). Every EGL 1.5 entry point is exported,
// since the engine's own dependencies bind them all at load time; each is
// forwarded to the real library. The first three misbehave in eglInitialize,
// and only outside the engine's own helper processes (WPEWebProcess,
// WPENetworkProcess...): the web process still needs a working EGL to draw,
// even with processor drawing. The silent one misbehaves only inside them.
#include <EGL/egl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

static void *real_symbol(const char *name)
{
    // By its full path: the name "libEGL.so.1" would find this library again.
    static void *real = dlopen(ZYN_REAL_EGL, RTLD_NOW | RTLD_LOCAL);
    void *symbol = real ? dlsym(real, name) : nullptr;
    if (!symbol) {
        fprintf(stderr, "fake libEGL: no %s in %s\n", name, ZYN_REAL_EGL);
        abort();
    }
    return symbol;
}

static bool in_engine_helper()
{
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return false;
    exe[length] = '\0';
    const char *base = strrchr(exe, '/');
    return strncmp(base ? base + 1 : exe, "WPE", 3) == 0;
}

#define FORWARD(result, name, params, args)                                                                            \
    extern "C" result name params                                                                                      \
    {                                                                                                                  \
        static auto real = reinterpret_cast<decltype(&::name)>(real_symbol(#name));                                    \
        return real args;                                                                                              \
    }

extern "C" EGLBoolean eglInitialize(EGLDisplay dpy, EGLint *major, EGLint *minor)
{
    static auto real = reinterpret_cast<decltype(&::eglInitialize)>(real_symbol("eglInitialize"));
    if (!in_engine_helper()) {
#if defined(ZYN_EGL_FAILING)
        // Drivers complain on their own; none of it may reach the host.
        printf("fake libEGL: no display\n");
        fprintf(stderr, "fake libEGL: eglInitialize fails\n");
        return EGL_FALSE;
#elif defined(ZYN_EGL_HANGING)
        for (;;)
            pause();
#elif defined(ZYN_EGL_CRASHING)
        // A fatal fault whatever handlers the process set up. SIGILL rather
        // than SIGSEGV: AddressSanitizer would catch a SIGSEGV and exit.
        signal(SIGILL, SIG_DFL);
        __builtin_trap();
#endif
    }
    return real(dpy, major, minor);
}

// clang-format off: one function a line
FORWARD(EGLBoolean, eglChooseConfig, (EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, attrib_list, configs, config_size, num_config))
FORWARD(EGLBoolean, eglCopyBuffers, (EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target), (dpy, surface, target))
FORWARD(EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list), (dpy, config, share_context, attrib_list))
FORWARD(EGLSurface, eglCreatePbufferSurface, (EGLDisplay dpy, EGLConfig config, const EGLint *attrib_list), (dpy, config, attrib_list))
FORWARD(EGLSurface, eglCreatePixmapSurface, (EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint *attrib_list), (dpy, config, pixmap, attrib_list))
FORWARD(EGLSurface, eglCreateWindowSurface, (EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint *attrib_list), (dpy, config, win, attrib_list))
FORWARD(EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx))
FORWARD(EGLBoolean, eglDestroySurface, (EGLDisplay dpy, EGLSurface surface), (dpy, surface))
FORWARD(EGLBoolean, eglGetConfigAttrib, (EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint *value), (dpy, config, attribute, value))
FORWARD(EGLBoolean, eglGetConfigs, (EGLDisplay dpy, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, configs, config_size, num_config))
FORWARD(EGLDisplay, eglGetCurrentDisplay, (void), ())
FORWARD(EGLSurface, eglGetCurrentSurface, (EGLint readdraw), (readdraw))
FORWARD(EGLDisplay, eglGetDisplay, (EGLNativeDisplayType display_id), (display_id))
FORWARD(EGLint, eglGetError, (void), ())
FORWARD(__eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char *procname), (procname))
FORWARD(EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx))
FORWARD(EGLBoolean, eglQueryContext, (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value), (dpy, ctx, attribute, value))
FORWARD(const char *, eglQueryString, (EGLDisplay dpy, EGLint name), (dpy, name))
FORWARD(EGLBoolean, eglQuerySurface, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint *value), (dpy, surface, attribute, value))
FORWARD(EGLBoolean, eglSwapBuffers, (EGLDisplay dpy, EGLSurface surface), (dpy, surface))
FORWARD(EGLBoolean, eglTerminate, (EGLDisplay dpy), (dpy))
FORWARD(EGLBoolean, eglWaitGL, (void), ())
FORWARD(EGLBoolean, eglWaitNative, (EGLint engine), (engine))
FORWARD(EGLBoolean, eglBindTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer), (dpy, surface, buffer))
FORWARD(EGLBoolean, eglReleaseTexImage, (EGLDisplay dpy, EGLSurface surface, EGLint buffer), (dpy, surface, buffer))
FORWARD(EGLBoolean, eglSurfaceAttrib, (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value), (dpy, surface, attribute, value))
FORWARD(EGLBoolean, eglSwapInterval, (EGLDisplay dpy, EGLint interval), (dpy, interval))
FORWARD(EGLBoolean, eglBindAPI, (EGLenum api), (api))
FORWARD(EGLenum, eglQueryAPI, (void), ())
FORWARD(EGLSurface, eglCreatePbufferFromClientBuffer, (EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer, EGLConfig config, const EGLint *attrib_list), (dpy, buftype, buffer, config, attrib_list))
FORWARD(EGLBoolean, eglReleaseThread, (void), ())
FORWARD(EGLBoolean, eglWaitClient, (void), ())
FORWARD(EGLContext, eglGetCurrentContext, (void), ())
FORWARD(EGLSync, eglCreateSync, (EGLDisplay dpy, EGLenum type, const EGLAttrib *attrib_list), (dpy, type, attrib_list))
FORWARD(EGLBoolean, eglDestroySync, (EGLDisplay dpy, EGLSync sync), (dpy, sync))
// clang-format on
#if defined(ZYN_EGL_SILENT)
// A driver whose fences never signal: in the engine's helper processes a
// wait for one off the main thread (the compositor's wait at the end of
// each frame) blocks for good, so no frame ever comes while pages go on
// loading.
extern "C" EGLint eglClientWaitSync(EGLDisplay dpy, EGLSync sync, EGLint flags, EGLTime timeout)
{
    static auto real = reinterpret_cast<decltype(&::eglClientWaitSync)>(real_symbol("eglClientWaitSync"));
    if (in_engine_helper() && gettid() != getpid()) {
        for (;;)
            pause();
    }
    return real(dpy, sync, flags, timeout);
}
#else
// clang-format off: one function a line
FORWARD(EGLint, eglClientWaitSync, (EGLDisplay dpy, EGLSync sync, EGLint flags, EGLTime timeout), (dpy, sync, flags, timeout))
#endif
FORWARD(EGLBoolean, eglGetSyncAttrib, (EGLDisplay dpy, EGLSync sync, EGLint attribute, EGLAttrib *value), (dpy, sync, attribute, value))
FORWARD(EGLImage, eglCreateImage, (EGLDisplay dpy, EGLContext ctx, EGLenum target, EGLClientBuffer buffer, const EGLAttrib *attrib_list), (dpy, ctx, target, buffer, attrib_list))
FORWARD(EGLBoolean, eglDestroyImage, (EGLDisplay dpy, EGLImage image), (dpy, image))
FORWARD(EGLDisplay, eglGetPlatformDisplay, (EGLenum platform, void *native_display, const EGLAttrib *attrib_list), (platform, native_display, attrib_list))
FORWARD(EGLSurface, eglCreatePlatformWindowSurface, (EGLDisplay dpy, EGLConfig config, void *native_window, const EGLAttrib *attrib_list), (dpy, config, native_window, attrib_list))
FORWARD(EGLSurface, eglCreatePlatformPixmapSurface, (EGLDisplay dpy, EGLConfig config, void *native_pixmap, const EGLAttrib *attrib_list), (dpy, config, native_pixmap, attrib_list))
FORWARD(EGLBoolean, eglWaitSync, (EGLDisplay dpy, EGLSync sync, EGLint flags), (dpy, sync, flags))
// clang-format on
