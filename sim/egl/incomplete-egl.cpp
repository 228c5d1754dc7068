// An EGL library that lacks eglTerminate: the probe must call it incomplete.
// It cannot stand in for the engine's libEGL (that one must be complete), so
// it is only loaded by the probe's own test.
#include <EGL/egl.h>

extern "C" EGLDisplay eglGetDisplay(EGLNativeDisplayType)
{
    return reinterpret_cast<EGLDisplay>(1);
}

extern "C" EGLBoolean eglInitialize(EGLDisplay, EGLint *, EGLint *)
{
    return EGL_TRUE;
}
