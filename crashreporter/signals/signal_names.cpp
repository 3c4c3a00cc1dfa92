/*
 * Turns signal numbers and codes into report text by scanning constant tables from the top, and
 * formats a bare number into a buffer the caller supplies. Both lookups return null for a value
 * they don't know, and the number text can stand in for the name then. Nothing here allocates,
 * locks or calls stdio.
 */
#include "crashreporter/signals/signal_names.h"

#include <signal.h>

namespace {

struct SignalName {
    int signo;
    const char* name;
};

// First match wins, so an alias follows the name it shares a number with.
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},     {SIGIOT, "SIGIOT"},   {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},
    {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
    {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"},     {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

// The signal is part of the key because code values repeat between signals: ILL_ILLOPC, FPE_INTDIV
// and SEGV_MAPERR are all 1 on Linux.
struct SignalCodeName {
    int signo;
    int code;
    const char* name;
};

// Codes that only mean something for one signal come first; the generic sender codes below
// apply to every signal.
constexpr SignalCodeName kSignalCodeNames[] = {
    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},       {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},
    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},       {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},
    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},       {SIGILL, ILL_PRVREG, "ILL_PRVREG"},
    {SIGILL, ILL_COPROC, "ILL_COPROC"},       {SIGILL, ILL_BADSTK, "ILL_BADSTK"},
    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},       {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},
    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},       {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},
    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},       {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},
    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},       {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"},    {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
#ifdef SEGV_BNDERR
    {SIGSEGV, SEGV_BNDERR, "SEGV_BNDERR"},
#endif
#ifdef SEGV_PKUERR
    {SIGSEGV, SEGV_PKUERR, "SEGV_PKUERR"},
#endif
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},       {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},
#ifdef BUS_MCEERR_AR
    {SIGBUS, BUS_MCEERR_AR, "BUS_MCEERR_AR"}, {SIGBUS, BUS_MCEERR_AO, "BUS_MCEERR_AO"},
#endif
    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},      {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},
};

// No signal is needed here: on Linux these values are zero, negative or, for SI_KERNEL, 128, which
// keeps them apart from the small positive codes above.
struct GenericCodeName {
    int code;
    const char* name;
};

constexpr GenericCodeName kGenericCodeNames[] = {
    {SI_USER, "SI_USER"},   {SI_KERNEL, "SI_KERNEL"},   {SI_QUEUE, "SI_QUEUE"}, {SI_TIMER, "SI_TIMER"},
    {SI_MESGQ, "SI_MESGQ"}, {SI_ASYNCIO, "SI_ASYNCIO"}, {SI_SIGIO, "SI_SIGIO"}, {SI_TKILL, "SI_TKILL"},
};

}  // namespace

// The result is a string literal, so it stays valid and must not be freed. On Linux 6 gives
// "SIGABRT", never its alias "SIGIOT"; 0 and the real-time signals give null.
const char* klcrash_async_signal_signame(int signo) {
    for (const SignalName& entry : kSignalNames) {
        if (entry.signo == signo)
            return entry.name;
    }
    return nullptr;
}

// For SIGSEGV, code 1 matches SEGV_MAPERR in the first table, while -6 matches nothing there and
// becomes SI_TKILL in the second. SIGTERM with code 1 is in neither and gives null.
const char* klcrash_async_signal_sigcode(int signo, int si_code) {
    for (const SignalCodeName& entry : kSignalCodeNames) {
        if (entry.signo == signo && entry.code == si_code)
            return entry.name;
    }
    for (const GenericCodeName& entry : kGenericCodeNames) {
        if (entry.code == si_code)
            return entry.name;
    }
    return nullptr;
}

int klcrash_async_signal_number_text(int number, char (&buffer)[klcrash_async_signal_number_text_size]) {
    // Digits are produced from the unsigned magnitude so that INT_MIN needs no special case.
    unsigned int magnitude =
        number < 0 ? 0U - static_cast<unsigned int>(number) : static_cast<unsigned int>(number);
    // The largest magnitude, 2147483648, has ten digits; with "#", "-" and the NUL that fills the
    // 13 bytes of buffer exactly.
    char digits[10];
    int count = 0;
    // The body runs at least once, so that 0 becomes "#0" and not a lone "#".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    buffer[length++] = '#';
    if (number < 0)
        buffer[length++] = '-';
    // Digits were stored lowest first, so they are copied from the end: -120 is held as 0, 2, 1
    // and comes out as "#-120", length 5.
    while (count > 0)
        buffer[length++] = digits[--count];
    buffer[length] = '\0';
    return length;
}
