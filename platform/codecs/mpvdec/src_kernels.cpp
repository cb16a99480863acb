/*
 * Holds one process-wide table of kernel functions, built on first use with SSE2 preferred. A
 * request for SSE2 falls back to the plain set when the build or the processor lacks it.
 */
#include "kernels.h"

#ifdef MPVDEC_HAVE_SSE2_CODE
#include <cpuid.h>
#endif

namespace mpvdec
{
namespace
{

bool CpuHasSse2()
{
#ifdef MPVDEC_HAVE_SSE2_CODE
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) != 0;
#else
    return false;
#endif
}

Kernels Make(KernelPath which)
{
#ifdef MPVDEC_HAVE_SSE2_CODE
    if (which == KernelPath::kSse2 && CpuHasSse2())
        return Kernels{KernelPath::kSse2, TransformSse2, PutSse2, AddSse2, InterpolateSse2};
#endif
    return Kernels{KernelPath::kPlain, TransformPlain, PutPlain, AddPlain, InterpolatePlain};
}

Kernels& Active()
{
    static Kernels k = Make(KernelPath::kSse2);
    return k;
}

} // namespace

const Kernels& ActiveKernels()
{
    return Active();
}
KernelPath ActiveKernelPath()
{
    return Active().which;
}
void ForceKernelPath(KernelPath path)
{
    // Overwritten in place, so references already obtained from ActiveKernels see the new
    // functions too.
    Active() = Make(path);
}

} // namespace mpvdec
