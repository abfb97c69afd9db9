// Linked in, these two pulled the system's whole cryptography library with
// them into every start, for an export or an update's package that most
// sessions never make.
#include "components/XlsxZipSobDemanda.h"

#include "platform/BibliotecaSobDemanda.h"

#include <xlsxwriter.h>
#include <zip.h>

namespace {

struct Xlsx : BibliotecaSobDemanda {
    Xlsx()
        : BibliotecaSobDemanda("libxlsxwriter.so.4")
    {
    }

    XR_FUNCAO_DA_BIBLIOTECA(workbook_new);
    XR_FUNCAO_DA_BIBLIOTECA(workbook_add_worksheet);
    XR_FUNCAO_DA_BIBLIOTECA(workbook_add_format);
    XR_FUNCAO_DA_BIBLIOTECA(format_set_num_format);
    XR_FUNCAO_DA_BIBLIOTECA(worksheet_write_string);
    XR_FUNCAO_DA_BIBLIOTECA(worksheet_write_number);
    XR_FUNCAO_DA_BIBLIOTECA(worksheet_write_datetime);
    XR_FUNCAO_DA_BIBLIOTECA(worksheet_set_column);
    XR_FUNCAO_DA_BIBLIOTECA(workbook_close);
    XR_FUNCAO_DA_BIBLIOTECA(lxw_strerror);
};

const Xlsx &xlsx()
{
    static const Xlsx x;
    return x;
}

struct Zip : BibliotecaSobDemanda {
    Zip()
        : BibliotecaSobDemanda("libzip.so.4")
    {
    }

    XR_FUNCAO_DA_BIBLIOTECA(zip_open);
    XR_FUNCAO_DA_BIBLIOTECA(zip_get_num_entries);
    XR_FUNCAO_DA_BIBLIOTECA(zip_get_name);
    XR_FUNCAO_DA_BIBLIOTECA(zip_fopen_index);
    XR_FUNCAO_DA_BIBLIOTECA(zip_fread);
    XR_FUNCAO_DA_BIBLIOTECA(zip_fclose);
    XR_FUNCAO_DA_BIBLIOTECA(zip_discard);
    XR_FUNCAO_DA_BIBLIOTECA(zip_file_get_external_attributes);
};

const Zip &zipLib()
{
    static const Zip z;
    return z;
}

} // namespace

QString FalhaBibliotecaPlanilha() { return QString::fromStdString(xlsx().falha()); }

extern "C" {

// Without the library no workbook is made; the exporter says why.
lxw_workbook *workbook_new(const char *arquivo) { return xlsx().pronta() ? xlsx().workbook_new(arquivo) : nullptr; }

// The rest is reached only through a workbook, which only the library makes.
lxw_worksheet *workbook_add_worksheet(lxw_workbook *w, const char *nome) { return xlsx().workbook_add_worksheet(w, nome); }

lxw_format *workbook_add_format(lxw_workbook *w) { return xlsx().workbook_add_format(w); }

void format_set_num_format(lxw_format *f, const char *formato) { xlsx().format_set_num_format(f, formato); }

lxw_error worksheet_write_string(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, const char *t, lxw_format *f)
{
    return xlsx().worksheet_write_string(p, l, c, t, f);
}

lxw_error worksheet_write_number(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, double n, lxw_format *f)
{
    return xlsx().worksheet_write_number(p, l, c, n, f);
}

lxw_error worksheet_write_datetime(lxw_worksheet *p, lxw_row_t l, lxw_col_t c, lxw_datetime *d, lxw_format *f)
{
    return xlsx().worksheet_write_datetime(p, l, c, d, f);
}

lxw_error worksheet_set_column(lxw_worksheet *p, lxw_col_t de, lxw_col_t ate, double largura, lxw_format *f)
{
    return xlsx().worksheet_set_column(p, de, ate, largura, f);
}

lxw_error workbook_close(lxw_workbook *w) { return xlsx().workbook_close(w); }

char *lxw_strerror(lxw_error e) { return xlsx().lxw_strerror(e); }

// Without the library no archive opens, as for a file that is not one.
zip_t *zip_open(const char *arquivo, int modo, int *erro)
{
    if (zipLib().pronta())
        return zipLib().zip_open(arquivo, modo, erro);
    if (erro)
        *erro = ZIP_ER_INTERNAL;
    return nullptr;
}

// The rest is reached only through an archive, which only the library opens.
zip_int64_t zip_get_num_entries(zip_t *z, zip_flags_t f) { return zipLib().zip_get_num_entries(z, f); }

const char *zip_get_name(zip_t *z, zip_uint64_t i, zip_flags_t f) { return zipLib().zip_get_name(z, i, f); }

zip_file_t *zip_fopen_index(zip_t *z, zip_uint64_t i, zip_flags_t f) { return zipLib().zip_fopen_index(z, i, f); }

zip_int64_t zip_fread(zip_file_t *e, void *buf, zip_uint64_t n) { return zipLib().zip_fread(e, buf, n); }

int zip_fclose(zip_file_t *e) { return zipLib().zip_fclose(e); }

void zip_discard(zip_t *z) { zipLib().zip_discard(z); }

int zip_file_get_external_attributes(zip_t *z, zip_uint64_t i, zip_flags_t f, zip_uint8_t *sistema,
                                     zip_uint32_t *atributos)
{
    return zipLib().zip_file_get_external_attributes(z, i, f, sistema, atributos);
}

} // extern "C"
