/* checked_call: calls a __stdcall function the way a 32-bit Windows JVM might, and records what
 * the call left behind, so that a callee that pops the wrong number of argument bytes or does
 * not preserve ebx, esi, edi or ebp is seen at once, not by a crash some calls later.
 *
 *   void checked_call(CheckedCall *call);      (cdecl; the layout is in checked_call.h)
 *
 * The arguments are copied below the caller's stack so that esp at the call instruction lies
 * `misalignment` bytes past a 16-byte boundary (Windows promises only 4-byte alignment), and
 * ebx, esi, edi and ebp hold the call's chosen values, which a callee must hand back. After the
 * return every register, esp and eflags are stored before anything else runs. The caller's own
 * registers and stack are restored from the record whatever the callee did to them.
 *
 * One call at a time: the record in use is found through a static pointer, since a callee that
 * broke the convention leaves no register or stack slot to trust. */

        .text
        .globl  _checked_call
        .def    _checked_call; .scl 2; .type 32; .endef
_checked_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax                  /* the record */
        movl    %eax, _checked_call_record
        movl    %esp, 68(%eax)                  /* where to come back to */

        movl    8(%eax), %ecx                   /* argument count */
        leal    0(,%ecx,4), %edx                /* argument bytes */
        movl    %esp, %ebx
        subl    %edx, %ebx
        subl    $64, %ebx                       /* clear of our own frame */
        andl    $-16, %ebx
        addl    12(%eax), %ebx                  /* esp at the call instruction */

        movl    4(%eax), %esi                   /* copy the arguments, first one lowest */
        movl    %ebx, %edi
        cld
        rep movsl

        movl    %ebx, %esp
        movl    %esp, 32(%eax)
        movl    16(%eax), %ebx
        movl    20(%eax), %esi
        movl    24(%eax), %edi
        movl    28(%eax), %ebp
        call    *(%eax)

        /* Nothing here may change a flag before eflags is stored. */
        movl    %eax, _checked_call_eax
        movl    _checked_call_record, %eax
        movl    %edx, 40(%eax)
        movl    %ebx, 44(%eax)
        movl    %esi, 48(%eax)
        movl    %edi, 52(%eax)
        movl    %ebp, 56(%eax)
        movl    %esp, 60(%eax)
        movl    _checked_call_eax, %ecx
        movl    %ecx, 36(%eax)
        movl    68(%eax), %esp                  /* our own stack again, before using it */
        pushfl
        popl    %ecx
        movl    %ecx, 64(%eax)
        cld

        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* Callees that break the convention on purpose, one fault each, so that the check can show it
 * sees every fault before its silence about the bridge means anything. Each takes two
 * arguments and answers 1. */

        .globl  _callee_balanced@8
_callee_balanced@8:
        movl    $1, %eax
        ret     $8

        .globl  _callee_cdecl
_callee_cdecl:                                  /* leaves its arguments to the caller */
        movl    $1, %eax
        ret

        .globl  _callee_pops_too_much@8
_callee_pops_too_much@8:
        movl    $1, %eax
        ret     $12

        .globl  _callee_changes_ebx@8
_callee_changes_ebx@8:
        movl    $1, %eax
        xorl    %ebx, %ebx
        ret     $8

        .globl  _callee_changes_esi@8
_callee_changes_esi@8:
        movl    $1, %eax
        xorl    %esi, %esi
        ret     $8

        .globl  _callee_changes_edi@8
_callee_changes_edi@8:
        movl    $1, %eax
        xorl    %edi, %edi
        ret     $8

        .globl  _callee_changes_ebp@8
_callee_changes_ebp@8:
        movl    $1, %eax
        xorl    %ebp, %ebp
        ret     $8

        .globl  _callee_sets_direction_flag@8
_callee_sets_direction_flag@8:
        movl    $1, %eax
        std
        ret     $8

        .bss
        .balign 4
        .globl  _checked_call_record
_checked_call_record:
        .long   0
_checked_call_eax:
        .long   0
