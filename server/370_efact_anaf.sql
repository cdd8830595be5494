-- superuser: the procedures that reach the e-Factura service are written in PL/Python (the
-- server cannot make HTTP calls otherwise; standard library only). They run as the owner, who
-- alone reads the token, with a fixed search path; every call has a time-out.
-- Applied again whenever it changes: every statement here can run twice.
-- needs: plpython3u
create extension if not exists plpython3u;

do $$
begin
    if to_regclass('_eFact_ConfStore') is not null then
        insert into _eFact_ConfStore (Conf, ConfValue) values ('PdfUrl', 'https://webservicesp.anaf.ro/prod/FCTEL/rest/')
        on conflict do nothing;
    else
        insert into _eFact_Conf (Conf, ConfValue) values ('PdfUrl', 'https://webservicesp.anaf.ro/prod/FCTEL/rest/')
        on conflict do nothing;
    end if;
end $$;

-- Code shared by the procedures, loaded once per session.
create or replace function _eFact_PyLib() returns text language sql immutable as $py$ select $src$
import urllib.request, urllib.error, urllib.parse, json, io, zipfile, re, base64, socket, datetime
import xml.etree.ElementTree as ET

class ServiceError(Exception):
    pass

def conf(name):
    p = GD.get('efact_conf_plan')
    if p is None:
        p = plpy.prepare("select ConfValue from public._eFact_Conf where Conf = $1", ["text"])
        GD['efact_conf_plan'] = p
    r = plpy.execute(p, [name])
    return (r[0]['confvalue'] or '') if r else ''

def set_conf(name, value):
    plpy.execute(plpy.prepare("select public._eFact_StoreConf($1, $2)", ["text", "text"]), [name, value])

def timeout():
    t = conf('Timeout')
    return int(t) if t.isdigit() and 0 < int(t) < 600 else 30

def message(request, kind, text):
    plpy.execute(plpy.prepare("insert into public._eFact_Messages (MessageType, TheMessage, Request) values ($1, $2, $3)",
                              ["text", "text", "text"]), [kind, text, request])

def printable(b, n=300):
    t = b.decode('utf-8', 'replace') if isinstance(b, bytes) else str(b)
    t = re.sub(r'[\x00-\x08\x0b-\x1f\x7f]', ' ', t).strip()
    return t[:n]

def http(method, url, data=None, headers=None):
    if not re.match(r'^https?://', url or ''):
        raise ServiceError('adresa serviciului e-Factura nu este configurata')
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=timeout()) as resp:
            return resp.status, resp.headers.get('Content-Type', ''), resp.read(60 * 1024 * 1024)
    except urllib.error.HTTPError as e:
        try:
            body = e.read(1024 * 1024)
        except Exception:
            body = b''
        return e.code, e.headers.get('Content-Type', '') if e.headers else '', body
    except (socket.timeout, TimeoutError):
        raise ServiceError('serviciul e-Factura nu a raspuns in %d secunde' % timeout())
    except urllib.error.URLError as e:
        raise ServiceError('serviciul e-Factura nu poate fi contactat (%s)' % printable(str(e.reason), 200))
    except Exception as e:
        raise ServiceError('legatura cu serviciul e-Factura a esuat (%s)' % printable(str(e), 200))

def api(path, params, method='GET', data=None, base=None, auth=True, ctype=None):
    url = (base or conf('ApiUrl')).rstrip('/') + '/' + path
    if params:
        url += '?' + urllib.parse.urlencode(params)
    headers = {}
    if auth:
        headers['Authorization'] = 'Bearer ' + conf('Token')
    if ctype:
        headers['Content-Type'] = ctype
    return http(method, url, data, headers)

def error_text(status, ctype, body):
    """The service's own words from an error answer, or a description of what came back."""
    try:
        j = json.loads(body.decode('utf-8'))
        if isinstance(j, dict):
            for k in ('eroare', 'message', 'error_description', 'error'):
                if j.get(k):
                    return str(j[k])
    except Exception:
        pass
    try:
        root = ET.fromstring(body)
        errs = [e.get('errorMessage') for e in root.iter() if e.get('errorMessage')]
        if errs:
            return '; '.join(errs)
    except Exception:
        pass
    if status == 401 or status == 403:
        return 'tokenul de acces nu este acceptat de serviciu (HTTP %d)' % status
    return 'raspuns neasteptat de la serviciul e-Factura (HTTP %d): %s' % (status, printable(body, 200) or 'fara continut')

def digits(value, what):
    v = (value or '').strip()
    if not re.fullmatch(r'[0-9]{1,30}', v):
        plpy.error('Eroare: %s "%s" nu este un numar' % (what, printable(v, 60)))
    return v

def fail(text):
    plpy.error('Eroare: ' + text)

def unzip(body):
    """The document and signature of a download archive."""
    try:
        z = zipfile.ZipFile(io.BytesIO(body))
        names = z.namelist()
        doc = [n for n in names if n.lower().endswith('.xml') and not n.lower().startswith('semnatura')]
        if not doc:
            raise ServiceError('arhiva descarcata nu contine documentul XML')
        return z.read(doc[0]), names
    except zipfile.BadZipFile:
        raise ServiceError('serviciul a trimis o arhiva ZIP invalida')

NS = {'cbc': 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2',
      'cac': 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'}

def error_report(xml):
    """The errors of a rejection report, empty when the document is no report."""
    try:
        root = ET.fromstring(xml)
    except ET.ParseError:
        return []
    if not root.tag.endswith('}header') and root.tag != 'header':
        return []
    return [e.get('errorMessage') for e in root.iter() if e.get('errorMessage')]

def invoice_summary(xml):
    root = ET.fromstring(xml)
    def t(path):
        e = root.find(path, NS)
        return e.text.strip() if e is not None and e.text else None
    kind = 'Invoice' if root.tag.endswith('}Invoice') else 'CreditNote'
    party = 'cac:AccountingSupplierParty/cac:Party/'
    name = t(party + 'cac:PartyLegalEntity/cbc:RegistrationName') or t(party + 'cac:PartyName/cbc:Name')
    cf = t(party + 'cac:PartyTaxScheme/cbc:CompanyID') or t(party + 'cac:PartyLegalEntity/cbc:CompanyID')
    net = t('cac:LegalMonetaryTotal/cbc:TaxExclusiveAmount')
    total = t('cac:LegalMonetaryTotal/cbc:PayableAmount') or t('cac:LegalMonetaryTotal/cbc:TaxInclusiveAmount')
    tva = t('cac:TaxTotal/cbc:TaxAmount')
    code = t('cbc:InvoiceTypeCode') or t('cbc:CreditNoteTypeCode')
    return {'numar': t('cbc:ID'), 'data': t('cbc:IssueDate'), 'partener': name or '?', 'cf': cf,
            'valoare': net, 'tva': tva, 'total': total, 'tip': code, 'kind': kind}
$src$ $py$;

create or replace function _eFact_PyLoad() returns void language plpython3u as $$
if 'efact' not in GD:
    src = plpy.execute("select public._eFact_PyLib() as s")[0]['s']
    ns = {'plpy': plpy, 'GD': GD}
    exec(src, ns)
    GD['efact'] = ns
$$;

-- Renews the access token when it expires within ten days. Never fails: a service that cannot
-- be reached leaves a message and the old token.
create or replace procedure _eFact_CheckRefreshToken()
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import datetime
try:
    refresh = ef['conf']('RefreshToken')
    expira = ef['conf']('TokenExpira')
    if not refresh or not ef['conf']('ClientId'):
        return
    try:
        due = datetime.datetime.strptime(expira[:19], '%Y-%m-%d %H:%M:%S') if expira else None
    except ValueError:
        due = None
    if due is not None and due - datetime.datetime.now() > datetime.timedelta(days=10):
        return
    import base64, urllib.parse, json
    basic = base64.b64encode((ef['conf']('ClientId') + ':' + ef['conf']('ClientSecret')).encode()).decode()
    body = urllib.parse.urlencode({'grant_type': 'refresh_token', 'refresh_token': refresh,
                                   'token_content_type': 'jwt'}).encode()
    status, ctype, answer = ef['http']('POST', ef['conf']('TokenUrl'), body,
        {'Authorization': 'Basic ' + basic, 'Content-Type': 'application/x-www-form-urlencoded'})
    try:
        j = json.loads(answer.decode('utf-8'))
    except Exception:
        j = None
    if status != 200 or not isinstance(j, dict) or not j.get('access_token'):
        ef['message'](None, 'token', 'Tokenul nu a putut fi reinnoit: ' + ef['error_text'](status, ctype, answer))
        return
    ef['set_conf']('Token', str(j['access_token']))
    if j.get('refresh_token'):
        ef['set_conf']('RefreshToken', str(j['refresh_token']))
    seconds = int(j.get('expires_in') or 0)
    if seconds > 0:
        ef['set_conf']('TokenExpira', (datetime.datetime.now() + datetime.timedelta(seconds=seconds)).strftime('%Y-%m-%d %H:%M:%S'))
    ef['message'](None, 'token', 'Tokenul de acces a fost reinnoit')
except Exception as e:
    text = str(e)
    if isinstance(e, (plpy.SPIError, plpy.Error)):
        raise
    ef['message'](None, 'token', 'Tokenul nu a putut fi verificat: ' + ef['printable'](text, 300))
$$;

-- Stores the service's message list of the last zile days; received invoices are listed with an
-- empty partner until downloaded.
create or replace procedure _eFact_getLastMessages_ANAF(Zile integer)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import json
if zile is None or zile < 1 or zile > 60:
    ef['fail']('Numarul de zile trebuie sa fie intre 1 si 60 inclusiv')
cif = ef['conf']('CIF').upper().replace('RO', '').strip()
try:
    status, ctype, body = ef['api']('listaMesajeFactura', {'zile': zile, 'cif': cif})
except ef['ServiceError'] as e:
    ef['fail'](str(e))
try:
    j = json.loads(body.decode('utf-8'))
except Exception:
    j = None
if not isinstance(j, dict) or status != 200 or 'mesaje' not in j:
    text = ef['error_text'](status, ctype, body)
    if text.startswith('Nu exista mesaje'):
        ef['message'](None, 'lista', text)
        return
    ef['fail'](text)
ins = plpy.prepare("""insert into public._eFact_In_List (Id, id_solicitare, data_creare, cif, tip, detalii, IdSocietate)
                      values ($1, $2, $3, $4, $5, $6, $7)
                      on conflict (Id) do update set id_solicitare = excluded.id_solicitare, data_creare = excluded.data_creare,
                          cif = excluded.cif, tip = excluded.tip, detalii = excluded.detalii""",
                   ["text"] * 7)
inv = plpy.prepare("insert into public._eFact_In_Invoice (Id) values ($1) on conflict do nothing", ["text"])
n = 0
for m in j['mesaje']:
    if not isinstance(m, dict):
        continue
    mid = str(m.get('id', '')).strip()
    data = str(m.get('data_creare', ''))
    if not mid.isdigit() or not data[:8].isdigit():
        continue
    plpy.execute(ins, [mid, str(m.get('id_solicitare', '')), data, str(m.get('cif', '')), str(m.get('tip', '')),
                       str(m.get('detalii', '')), cif])
    if str(m.get('tip', '')).upper() == 'FACTURA PRIMITA':
        plpy.execute(inv, [mid])
    n += 1
ef['message'](None, 'lista', 'Lista de mesaje din ultimele %d zile: %d mesaje' % (zile, n))
$$;

-- Downloads a received invoice: the archive, its XML and the summary shown in the list.
create or replace procedure _eFact_getInvoiceANAF(Id varchar)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
did = ef['digits'](id, 'Id-ul de descarcare')
try:
    status, ctype, body = ef['api']('descarcare', {'id': did})
    if status != 200 or 'zip' not in ctype.lower():
        ef['fail'](ef['error_text'](status, ctype, body))
    xml, names = ef['unzip'](body)
    s = ef['invoice_summary'](xml)
except ef['ServiceError'] as e:
    ef['fail'](str(e))
except Exception as e:
    if isinstance(e, (plpy.SPIError, plpy.Error)):
        raise
    ef['fail']('factura descarcata nu poate fi citita (%s)' % ef['printable'](str(e), 200))
plpy.execute(plpy.prepare("insert into public._eFact_In_Invoice (Id) values ($1) on conflict do nothing", ["text"]), [did])
plpy.execute(plpy.prepare("""update public._eFact_In_Invoice set DataFactura = $2::date, NumarFactura = $3, Partener = $4,
        Valoare = $5::numeric, ValTVA = $6::numeric, Total = $7::numeric, TipDocument = $8, CodFiscal = $9,
        MomentOperare = localtimestamp, XmlDescarcare = $10, Response = $11 where Id = $1""",
    ["text", "text", "text", "text", "text", "text", "text", "text", "text", "text", "bytea"]),
    [did, s['data'], s['numar'], s['partener'], s['valoare'], s['tva'], s['total'], s['tip'], s['cf'],
     xml.decode('utf-8', 'replace'), body])
$$;

-- The PDF of a downloaded received invoice, made by the service from its XML.
create or replace procedure _eFact_getPDFANAF(Id varchar)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
did = ef['digits'](id, 'Id-ul de descarcare')
plan = plpy.prepare("select XmlDescarcare from public._eFact_In_Invoice where Id = $1", ["text"])
r = plpy.execute(plan, [did])
if r and not r[0]['xmldescarcare']:
    # Listed, or summarised without its XML: fetched first.
    plpy.execute(plpy.prepare("call public._eFact_getInvoiceANAF($1)", ["text"]), [did])
    r = plpy.execute(plan, [did])
if not r or not r[0]['xmldescarcare']:
    ef['fail']('factura %s nu este in lista facturilor primite' % did)
xml = r[0]['xmldescarcare']
standard = 'FCN' if '<CreditNote' in xml[:2000] else 'FACT1'
try:
    status, ctype, body = ef['api']('transformare/%s/DA' % standard, None, 'POST', xml.encode('utf-8'),
                                    base=ef['conf']('PdfUrl') or None, auth=False, ctype='text/plain')
except ef['ServiceError'] as e:
    ef['fail'](str(e))
if status != 200 or not body.startswith(b'%PDF'):
    ef['fail'](ef['error_text'](status, ctype, body))
plpy.execute(plpy.prepare("update public._eFact_In_Invoice set PDFFile = $2 where Id = $1", ["text", "bytea"]), [did, body])
$$;

-- The answer of an issued invoice (invoice and signature, or the rejection report); the errors
-- of a report are stored with the invoice's messages so the user reads them without the files.
create or replace procedure _eFact_getResponseDescarcare(IdDocument varchar)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
r = plpy.execute(plpy.prepare("select IndexDescarcare from public._eFact_Invoice where IdDocument = $1", ["text"]), [iddocument])
if not r:
    ef['fail']('factura nu exista')
did = ef['digits'](r[0]['indexdescarcare'], 'Indexul de descarcare')
try:
    status, ctype, body = ef['api']('descarcare', {'id': did})
    if status != 200 or 'zip' not in ctype.lower():
        ef['fail'](ef['error_text'](status, ctype, body))
    xml, names = ef['unzip'](body)
except ef['ServiceError'] as e:
    ef['fail'](str(e))
errors = ef['error_report'](xml)
req = plpy.execute(plpy.prepare("""select public._eFact_NewRequest('descarcare', $1, $2) as r""", ["text", "text"]), [iddocument, did])[0]['r']
plpy.execute(plpy.prepare("update public._eFact_Request set Stare = 'finalizat', Finalizat = localtimestamp, Rezultat = $2 where Request = $1",
                          ["text", "text"]), [req, 'descarcat ' + did])
plpy.execute(plpy.prepare("select public._eFact_StoreResponse($1, $2, $3, $4, $5)",
                          ["text", "text", "text", "bytea", "text[]"]), [iddocument, req, did, body, errors])
$$;
