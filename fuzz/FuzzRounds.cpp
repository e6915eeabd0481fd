// The short fuzzing round that CI runs: the same inputs every time for the same corpus, seed and
// count, so that one commit always gives one result. libFuzzer's own runs are not repeatable:
// its coverage feedback depends on addresses and timing, and two runs from one seed were seen to
// part after a few thousand executions. Here every input is a mutation of a corpus file chosen by
// a seeded generator, without feedback; the coverage-guided search is scripts/fuzz-campaign.sh.
//
//   <target>_rounds [--seed N] [--runs N] [--current FILE] CORPUS_DIR...
//
// Every corpus file is run once as it stands, then --runs mutated inputs. When an input fails
// (the target aborts, or a sanitizer reports), it is written to --current (default:
// ./failing-input) and printed in hex, to go into the corpus with its fix.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// The sanitizers' hook, called before a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inputs stay short, as libFuzzer keeps them at first: the faults sit in the structure, not the length.
constexpr std::size_t kMaxSize = 512;

Bytes readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that the targets' formats give a meaning to: separators, quotes, line ends, digits, the
// first bytes of U+FEFF and of other multi-byte characters.
constexpr std::uint8_t kInteresting[] = {0x00, 0x0A, 0x0D, 0x1F, ' ',  '"',  '#',  ',',  '-',  '/',  '0',  '9',
                                         ';',  'A',  'a',  0x7F, 0x80, 0xBB, 0xBF, 0xC3, 0xE2, 0xEF, 0xF0, 0xFF};

class Mutator
{
public:
    explicit Mutator(std::uint64_t seed) : m_random(seed) { }

    std::size_t below(std::size_t n) { return n == 0 ? 0 : std::size_t(m_random() % n); }

    void mutate(Bytes &data, const std::vector<Bytes> &corpus)
    {
        const std::size_t steps = 1 + below(4);
        for (std::size_t i = 0; i < steps; ++i)
            step(data, corpus);
        if (data.size() > kMaxSize)
            data.resize(kMaxSize);
    }

private:
    void step(Bytes &data, const std::vector<Bytes> &corpus)
    {
        switch (below(data.empty() ? 2 : 8)) {
        case 0:  // insert a byte
            data.insert(data.begin() + std::ptrdiff_t(below(data.size() + 1)), anyByte());
            break;
        case 1: {  // insert a piece of another input
            const Bytes &other = corpus[below(corpus.size())];
            if (other.empty())
                break;
            const std::size_t from = below(other.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(other.size() - from, 64));
            data.insert(data.begin() + std::ptrdiff_t(below(data.size() + 1)), other.begin() + std::ptrdiff_t(from),
                        other.begin() + std::ptrdiff_t(from + length));
            break;
        }
        case 2:  // change a byte
            data[below(data.size())] = anyByte();
            break;
        case 3:  // flip a bit
            data[below(data.size())] ^= std::uint8_t(1u << below(8));
            break;
        case 4: {  // erase a range
            const std::size_t from = below(data.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(data.size() - from, 16));
            data.erase(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(from + length));
            break;
        }
        case 5: {  // repeat a range
            const std::size_t from = below(data.size());
            const std::size_t length = 1 + below(std::min<std::size_t>(data.size() - from, 16));
            const Bytes piece(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(from + length));
            data.insert(data.begin() + std::ptrdiff_t(from), piece.begin(), piece.end());
            break;
        }
        case 6:  // an arithmetic change of a byte
            data[below(data.size())] += std::uint8_t(below(35)) - 17;
            break;
        default:  // cut the end
            data.resize(below(data.size() + 1));
            break;
        }
    }

    std::uint8_t anyByte()
    {
        return below(2) == 0 ? kInteresting[below(std::size(kInteresting))] : std::uint8_t(below(256));
    }

    std::mt19937_64 m_random;
};

// The input being run, for the failure handler.
const Bytes *g_running = nullptr;
const char *g_failingPath = "failing-input";

void writeAll(int fd, const void *data, std::size_t size)
{
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0)
            return;
        at += n;
        size -= std::size_t(n);
    }
}

// Runs at abort() and at a sanitizer's report: only async-signal-safe calls.
void keepFailingInput()
{
    if (!g_running)
        return;
    const Bytes &input = *g_running;
    g_running = nullptr;
    const int fd = ::open(g_failingPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        writeAll(fd, input.data(), input.size());
        ::close(fd);
    }
    static const char hex[] = "0123456789abcdef";
    writeAll(2, "failing input (hex): ", 21);
    for (const std::uint8_t byte : input) {
        const char pair[2] = {hex[byte >> 4], hex[byte & 15]};
        writeAll(2, pair, 2);
    }
    writeAll(2, "\n", 1);
}

extern "C" void onAbort(int signal)
{
    keepFailingInput();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void run(const Bytes &data)
{
    g_running = &data;
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    g_running = nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    std::uint64_t seed = 1;
    std::uint64_t runs = 10000;
    std::string current = "failing-input";
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--seed" || arg == "--runs" || arg == "--current") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--seed")
                seed = std::strtoull(value.c_str(), nullptr, 10);
            else if (arg == "--runs")
                runs = std::strtoull(value.c_str(), nullptr, 10);
            else
                current = value;
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else {
            std::fprintf(stderr, "usage: %s [--seed N] [--runs N] [--current FILE] CORPUS_DIR...\n", argv[0]);
            return 2;
        }
    }
    // Directory order differs between file systems: the corpus is taken in name order.
    std::sort(files.begin(), files.end());
    std::vector<Bytes> corpus;
    for (const auto &file : files)
        corpus.push_back(readFile(file));
    if (corpus.empty())
        corpus.push_back({});

    g_failingPath = current.c_str();
    ::signal(SIGABRT, onAbort);
    __sanitizer_set_death_callback(keepFailingInput);

    for (const Bytes &input : corpus)
        run(input);
    std::printf("corpus: %zu inputs replayed\n", corpus.size());
    std::fflush(stdout);

    Mutator mutator(seed);
    for (std::uint64_t i = 0; i < runs; ++i) {
        Bytes input = corpus[mutator.below(corpus.size())];
        mutator.mutate(input, corpus);
        run(input);
    }
    std::printf("rounds: %llu mutated inputs from seed %llu, no failure\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(seed));
    return 0;
}
