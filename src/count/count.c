/* suite's counter under QEMU: a plugin that counts the guest instructions a
 * program executes, in all and from its main on, and each function's own
 * part, and writes them to a file when the program ends.
 *
 *   qemu-riscv64 -plugin .../libsuite-count.so,out=FILE[,from=main] PROGRAM
 *
 * Each translated block adds one to its own count each time it runs, inline,
 * with no call into the plugin; its instructions are known at translation,
 * and so are the symbols they lie in, as QEMU reads them from the program.
 * The first block of main to run marks where main begins: there every
 * block's count is noted, and from main on is what was added since.
 *
 * QEMU does not install the header of its plugin interface, so the few
 * calls used are declared here, as QEMU's documentation of the interface
 * (version 1, QEMU 7.2) gives them. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;

enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };

typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb *tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* A run of a block's instructions within one symbol. */
struct piece {
    const char *symbol; /* QEMU's, for the program's life; NULL outside every symbol */
    uint32_t insns;
};

struct block {
    uint64_t runs;    /* added to by QEMU each time the block runs */
    uint64_t at_main; /* runs when main began */
    uint32_t insns;
    uint32_t pieces;
    struct piece piece[];
};

static struct block **blocks;
static size_t block_count;
static size_t block_room;
static const char *out_path;
static int from_main;
static int main_begun;
static int out_of_memory;

static int same_symbol(const char *a, const char *b)
{
    return a == b || (a != NULL && b != NULL && strcmp(a, b) == 0);
}

/* Main's first block runs: what every block has run so far is before main. */
static void main_begins(unsigned int vcpu_index, void *userdata)
{
    (void)vcpu_index;
    (void)userdata;
    if (main_begun)
        return;
    main_begun = 1;
    for (size_t i = 0; i < block_count; ++i)
        blocks[i]->at_main = blocks[i]->runs;
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (n == 0 || out_of_memory)
        return;
    if (block_count == block_room) {
        const size_t room = block_room == 0 ? 4096 : block_room * 2;
        struct block **more = realloc(blocks, room * sizeof(struct block *));
        if (more == NULL) {
            out_of_memory = 1;
            return;
        }
        blocks = more;
        block_room = room;
    }
    /* At most one piece an instruction. */
    struct block *b = calloc(1, sizeof *b + n * sizeof b->piece[0]);
    if (b == NULL) {
        out_of_memory = 1;
        return;
    }
    b->insns = (uint32_t)n;
    for (size_t i = 0; i < n; ++i) {
        const char *symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, i));
        if (b->pieces > 0 && same_symbol(b->piece[b->pieces - 1].symbol, symbol)) {
            ++b->piece[b->pieces - 1].insns;
        } else {
            b->piece[b->pieces].symbol = symbol;
            b->piece[b->pieces].insns = 1;
            ++b->pieces;
        }
    }
    blocks[block_count++] = b;
    /* Main's block notes the counts before its own run is added. */
    if (from_main && !main_begun && b->piece[0].symbol != NULL && strcmp(b->piece[0].symbol, "main") == 0)
        qemu_plugin_register_vcpu_tb_exec_cb(tb, main_begins, QEMU_PLUGIN_CB_NO_REGS, NULL);
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
}

/* The counts, in a form suite reads:
 *   suite-count 1
 *   total N
 *   main N          (or "main -" where main never began or was not asked)
 *   fn N NAME       (each piece of each block from main on, or in all;
 *                    "?" outside every symbol)  */
static void ended(qemu_plugin_id_t id, void *userdata)
{
    (void)id;
    (void)userdata;
    FILE *out = fopen(out_path, "w");
    if (out == NULL)
        return;
    uint64_t total = 0;
    uint64_t since_main = 0;
    for (size_t i = 0; i < block_count; ++i) {
        total += blocks[i]->runs * blocks[i]->insns;
        since_main += (blocks[i]->runs - blocks[i]->at_main) * blocks[i]->insns;
    }
    fprintf(out, "suite-count 1\n");
    if (out_of_memory)
        fprintf(out, "error out of memory\n");
    fprintf(out, "total %llu\n", (unsigned long long)total);
    const int counted_from_main = from_main && main_begun;
    if (counted_from_main)
        fprintf(out, "main %llu\n", (unsigned long long)since_main);
    else
        fprintf(out, "main -\n");
    for (size_t i = 0; i < block_count; ++i) {
        const struct block *b = blocks[i];
        const uint64_t runs = counted_from_main ? b->runs - b->at_main : b->runs;
        if (runs == 0)
            continue;
        for (uint32_t p = 0; p < b->pieces; ++p)
            fprintf(out, "fn %llu %s\n", (unsigned long long)runs * b->piece[p].insns,
                    b->piece[p].symbol != NULL ? b->piece[p].symbol : "?");
    }
    fclose(out);
}

/* The file's name with its "%p" made the process's id, so that runs of one
 * program at once write files of their own. */
static const char *with_pid(const char *name)
{
    const char *at = strstr(name, "%p");
    if (at == NULL)
        return name;
    char pid[24];
    snprintf(pid, sizeof pid, "%ld", (long)getpid());
    const size_t size = strlen(name) - 2 + strlen(pid) + 1;
    char *path = malloc(size);
    if (path != NULL)
        snprintf(path, size, "%.*s%s%s", (int)(at - name), name, pid, at + 2);
    return path;
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0)
            out_path = with_pid(argv[i] + 4);
        else if (strcmp(argv[i], "from=main") == 0)
            from_main = 1;
        else {
            fprintf(stderr, "suite's counting plugin: unknown argument %s\n", argv[i]);
            return 1;
        }
    }
    if (out_path == NULL) {
        fprintf(stderr, "suite's counting plugin: no out=FILE\n");
        return 1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, ended, NULL);
    return 0;
}
