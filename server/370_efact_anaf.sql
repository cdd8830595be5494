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
import xml.parsers.expat

# An answer archive holds an XML document and its signature, well under these.
ZIP_MAX_ENTRIES = 10
ZIP_MAX_ENTRY = 20 * 1024 * 1024
ZIP_MAX_TOTAL = 40 * 1024 * 1024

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
    # The owner's own store (secrets encrypted); a person's _eFact_SetConf is for administrators.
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

def media_type(ctype):
    """The media type of a Content-Type header, without its parameters, in lower case."""
    return (ctype or '').split(';')[0].strip().lower()

def is_zip(ctype):
    return media_type(ctype) in ('application/zip', 'application/x-zip-compressed')

def is_pdf(ctype):
    return media_type(ctype) == 'application/pdf'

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

LIMIT_TEXT = 'S-a atins limita de apeluri catre serviciul e-Factura (HTTP 204); incercati din nou peste cateva minute'

def error_text(status, ctype, body):
    """The service's own words from an error answer, or a description of what came back."""
    if status == 204:
        return LIMIT_TEXT
    try:
        j = json.loads(body.decode('utf-8'))
        if isinstance(j, dict):
            for k in ('eroare', 'message', 'error_description', 'error'):
                if j.get(k):
                    return str(j[k])
    except Exception:
        pass
    try:
        root = parse_xml(body)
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

def authorization_allowed(redirect_uri):
    """Only an administrator obtains the token, and the browser comes back to this computer."""
    if not plpy.execute("select public.fnIsAdministrator() as a")[0]['a']:
        fail('doar administratorul poate obtine tokenul e-Factura')
    if not re.fullmatch(r'http://127\.0\.0\.1:[0-9]{1,5}/[A-Za-z0-9/_-]*', redirect_uri or ''):
        fail('adresa de intoarcere trebuie sa fie pe acest calculator (http://127.0.0.1:port/)')

def unzip(body):
    """The document and signature of a download archive, read within fixed sizes: an archive
    that unpacks beyond them (a zip bomb, or an entry that claims less than it holds) is refused."""
    try:
        z = zipfile.ZipFile(io.BytesIO(body))
        infos = z.infolist()
        if len(infos) > ZIP_MAX_ENTRIES:
            raise ServiceError('arhiva primita are %d fisiere, peste limita de %d; nu a fost deschisa' % (len(infos), ZIP_MAX_ENTRIES))
        if sum(i.file_size for i in infos) > ZIP_MAX_TOTAL:
            raise ServiceError('arhiva primita depaseste %d MB dezarhivata; nu a fost deschisa' % (ZIP_MAX_TOTAL // 1048576))
        names = [i.filename for i in infos]
        doc = [i for i in infos if i.filename.lower().endswith('.xml') and not i.filename.lower().startswith('semnatura')]
        if not doc:
            raise ServiceError('arhiva descarcata nu contine documentul XML')
        too_big = 'fisierul %s din arhiva primita depaseste %d MB dezarhivat; arhiva nu a fost deschisa' % (
            printable(doc[0].filename, 100), ZIP_MAX_ENTRY // 1048576)
        if doc[0].file_size > ZIP_MAX_ENTRY:
            raise ServiceError(too_big)
        with z.open(doc[0]) as f:
            data = f.read(ZIP_MAX_ENTRY + 1)
        if len(data) > ZIP_MAX_ENTRY:
            raise ServiceError(too_big)
        return data, names
    except (zipfile.BadZipFile, zipfile.LargeZipFile, EOFError, NotImplementedError, ValueError, OSError) as e:
        raise ServiceError('serviciul a trimis o arhiva ZIP invalida (%s)' % printable(str(e), 120))

class RefusedXml(ServiceError):
    pass

def parse_xml(data):
    """An XML document from outside: refused when it declares a DOCTYPE or an entity, so no
    external entity is fetched and no entity expands; parsed only then."""
    def refuse(*args):
        raise RefusedXml('documentul XML primit contine o declaratie DOCTYPE sau ENTITY, refuzata din motive de siguranta')
    p = xml.parsers.expat.ParserCreate()
    p.StartDoctypeDeclHandler = refuse
    p.EntityDeclHandler = refuse
    p.ExternalEntityRefHandler = refuse
    p.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    try:
        p.Parse(data, True)
    except xml.parsers.expat.ExpatError as e:
        raise ET.ParseError(str(e))
    return ET.fromstring(data)

def token_grant(fields):
    """Asks the token endpoint with the client's credentials and stores the tokens it gives;
    answers None, or why it failed in the service's words. No token is ever put in a message."""
    basic = base64.b64encode((conf('ClientId') + ':' + conf('ClientSecret')).encode()).decode()
    fields = dict(fields, token_content_type='jwt')
    status, ctype, answer = http('POST', conf('TokenUrl'), urllib.parse.urlencode(fields).encode(),
        {'Authorization': 'Basic ' + basic, 'Content-Type': 'application/x-www-form-urlencoded'})
    try:
        j = json.loads(answer.decode('utf-8'))
    except Exception:
        j = None
    if status != 200 or not isinstance(j, dict) or not j.get('access_token'):
        return error_text(status, ctype, answer)
    set_conf('Token', str(j['access_token']))
    if j.get('refresh_token'):
        set_conf('RefreshToken', str(j['refresh_token']))
    seconds = int(j.get('expires_in') or 0)
    if seconds > 0:
        set_conf('TokenExpira', (datetime.datetime.now() + datetime.timedelta(seconds=seconds)).strftime('%Y-%m-%d %H:%M:%S'))
    return None

NS = {'cbc': 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2',
      'cac': 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'}

def error_report(xml):
    """The errors of a rejection report, empty when the document is no report."""
    try:
        root = parse_xml(xml)
    except ET.ParseError:
        return []
    if not root.tag.endswith('}header') and root.tag != 'header':
        return []
    return [e.get('errorMessage') for e in root.iter() if e.get('errorMessage')]

def invoice_summary(xml):
    root = parse_xml(xml)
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

-- Renews the access token with the refresh token, one renewal at a time across sessions.
-- Refuzat null: only when the token expires within ten days; else the token the service refused
-- (HTTP 401), renewed unless another session replaced it meanwhile. Answers whether a usable token
-- is stored, and the outcome for the user (empty when nothing had to be done). The service's
-- failures are the message, never an error; no token is put in a message.
create or replace function _eFact_RenewToken(Refuzat text) returns table (Reinnoit boolean, Mesaj text)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import datetime
plpy.execute("select pg_advisory_xact_lock(hashtext('_eFact_RenewToken'))")
def told(ok, text):
    ef['message'](None, 'token', text)
    return [(ok, text)]
try:
    if refuzat is not None and ef['conf']('Token') != refuzat:
        return [(True, '')]
    refresh = ef['conf']('RefreshToken')
    if not refresh or not ef['conf']('ClientId'):
        if refuzat is None:
            return [(True, '')]
        return told(False, 'Tokenul de acces a fost refuzat si nu poate fi reinnoit: lipseste tokenul de reinnoire; folositi "Obtine token"')
    if refuzat is None:
        expira = ef['conf']('TokenExpira')
        try:
            due = datetime.datetime.strptime(expira[:19], '%Y-%m-%d %H:%M:%S') if expira else None
        except ValueError:
            due = None
        if due is not None and due - datetime.datetime.now() > datetime.timedelta(days=10):
            return [(True, '')]
    why = ef['token_grant']({'grant_type': 'refresh_token', 'refresh_token': refresh})
    if why:
        return told(False, 'Tokenul nu a putut fi reinnoit: ' + ef['printable'](why, 300))
    return told(True, 'Tokenul de acces a fost reinnoit')
except (plpy.SPIError, plpy.Error):
    raise
except Exception as e:
    return told(False, 'Tokenul nu a putut fi reinnoit: ' + ef['printable'](str(e), 300))
$$;

-- The renewal before expiry; never fails.
create or replace procedure _eFact_CheckRefreshToken()
    language plpgsql security definer set search_path = pg_catalog, public, pg_temp as $$
begin
    perform public._eFact_RenewToken(null);
end $$;

-- Stores the service's message list of the last zile days; received invoices are listed with an
-- empty partner until downloaded.
create or replace procedure _eFact_getLastMessages_ANAF(Zile integer)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import json, datetime
if zile is None or zile < 1 or zile > 60:
    ef['fail']('Numarul de zile trebuie sa fie intre 1 si 60 inclusiv')
cif = ef['conf']('CIF').upper().replace('RO', '').strip()
try:
    status, ctype, body = ef['api']('listaMesajeFactura', {'zile': zile, 'cif': cif})
except ef['ServiceError'] as e:
    ef['fail'](str(e))
def answer(status, ctype, body):
    try:
        j = json.loads(body.decode('utf-8'))
    except Exception:
        j = None
    if isinstance(j, dict) and status == 200 and isinstance(j.get('mesaje'), list):
        return j, None
    return None, ef['error_text'](status, ctype, body)
j, text = answer(status, ctype, body)
mesaje = j['mesaje'] if j else []
if text and 'paginatie' in text:
    # More messages than one answer holds: the same period page by page, ending a second ago
    # (an end in the future is refused) and starting no more than 60 days back.
    end = int(datetime.datetime.now().timestamp() * 1000) - 1000
    start = end - min(zile * 1440, 60 * 1440 - 2) * 60000
    page, pages = 1, 1
    while page <= pages and page <= 1000:
        try:
            status, ctype, body = ef['api']('listaMesajePaginatieFactura',
                                            {'startTime': start, 'endTime': end, 'cif': cif, 'pagina': page})
        except ef['ServiceError'] as e:
            ef['fail'](str(e))
        j, text = answer(status, ctype, body)
        if not j:
            break
        mesaje += j['mesaje']
        pages = int(j.get('numar_total_pagini') or 1)
        page += 1
if text:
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
for m in mesaje:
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
    if status != 200 or not ef['is_zip'](ctype):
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
if status != 200 or not ef['is_pdf'](ctype):
    ef['fail'](ef['error_text'](status, ctype, body))
if not body.startswith(b'%PDF-'):
    ef['fail']('serviciul a trimis un fisier declarat PDF care nu este PDF')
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
    if status != 200 or not ef['is_zip'](ctype):
        ef['fail'](ef['error_text'](status, ctype, body))
    xml, names = ef['unzip'](body)
    errors = ef['error_report'](xml)
except ef['ServiceError'] as e:
    ef['fail'](str(e))
req = plpy.execute(plpy.prepare("""select public._eFact_NewRequest('descarcare', $1, $2) as r""", ["text", "text"]), [iddocument, did])[0]['r']
plpy.execute(plpy.prepare("update public._eFact_Request set Stare = 'finalizat', Finalizat = localtimestamp, Rezultat = $2 where Request = $1",
                          ["text", "text"]), [req, 'descarcat ' + did])
plpy.execute(plpy.prepare("select public._eFact_StoreResponse($1, $2, $3, $4, $5)",
                          ["text", "text", "text", "bytea", "text[]"]), [iddocument, req, did, body, errors])
$$;

-- The address of the tax authority's authorisation page for "Obtine token": the browser comes
-- back to RedirectUri (this computer's loopback) with a code and the state unchanged.
create or replace function _eFact_AuthorizeUrl(RedirectUri varchar, State varchar) returns text
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import re, urllib.parse
ef['authorization_allowed'](redirecturi)
if not re.fullmatch(r'[A-Za-z0-9_-]{16,128}', state or ''):
    ef['fail']('starea cererii de autorizare nu este valida')
token = ef['conf']('TokenUrl')
if not re.search(r'/token/?$', token):
    ef['fail']('adresa TokenUrl nu este configurata')
if not ef['conf']('ClientId'):
    ef['fail']('identificatorul aplicatiei (ClientId) nu este configurat')
return re.sub(r'/token/?$', '/authorize', token) + '?' + urllib.parse.urlencode(
    {'client_id': ef['conf']('ClientId'), 'response_type': 'code', 'redirect_uri': redirecturi,
     'state': state, 'token_content_type': 'jwt'})
$$;

-- Exchanges the code the authorisation page gave for the tokens, stored encrypted; the code is
-- good once, for the address it was given to.
create or replace procedure _eFact_ObtainToken(Code varchar, RedirectUri varchar)
    language plpython3u security definer set search_path = pg_catalog, public, pg_temp as $$
plpy.execute("select public._eFact_PyLoad()")
ef = GD['efact']
import re
ef['authorization_allowed'](redirecturi)
if not re.fullmatch(r'[A-Za-z0-9._~+/=-]{1,2048}', code or ''):
    ef['fail']('codul de autorizare primit nu este valid')
try:
    why = ef['token_grant']({'grant_type': 'authorization_code', 'code': code, 'redirect_uri': redirecturi})
except ef['ServiceError'] as e:
    why = str(e)
if why:
    ef['fail']('tokenul nu a putut fi obtinut: ' + why)
ef['message'](None, 'token', 'Tokenul de acces a fost obtinut')
$$;
