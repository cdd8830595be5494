-- Applied again whenever it changes: every statement here can run twice.
-- e-Factura: each invoice reaches the service once. An upload request is in flight ('nou',
-- 'preluat', 'trimis'), of unknown outcome ('necunoscut': the call went out and no readable answer
-- came back), accepted ('finalizat'), refused by the service ('refuzat'), proved absent or never
-- sent ('eroare'), or superseded by a later upload made before these rules ('inlocuit'). At most
-- one upload of an invoice is in flight, unknown or accepted: a unique index, whoever sends.
-- A sent invoice is read-only here, on every path: its row, its lines, its payment accounts.

alter table _eFact_Request drop constraint if exists _efact_request_stare_check;
alter table _eFact_Request add constraint _efact_request_stare_check
    check (Stare in ('nou', 'preluat', 'trimis', 'necunoscut', 'finalizat', 'refuzat', 'eroare', 'inlocuit'));
alter table _eFact_Request drop constraint if exists _efact_request_tiprequest_check;
alter table _eFact_Request add constraint _efact_request_tiprequest_check
    check (TipRequest in ('upload', 'verificare', 'status', 'getinfo', 'lista', 'descarcare', 'pdf'));

-- The states in which an upload holds its invoice.
create or replace function _eFact_UploadTine(Stare text) returns boolean language sql immutable as $$
    select Stare in ('nou', 'preluat', 'trimis', 'necunoscut', 'finalizat')
$$;

-- An invoice state the service gave to a document it took: anything but not sent ('', '-1'),
-- refused at upload ('1'), refused by the rules ('nok') or not taken by the system.
create or replace function _eFact_StareTrimisa(ExecutionStatus text) returns boolean language sql immutable as $$
    select coalesce(lower(btrim(ExecutionStatus)), '') not in ('', '-1', '1', 'nok', 'xml cu erori nepreluat de sistem')
$$;

-- Uploads recorded before these rules: a refused one is 'refuzat'; of several that hold one
-- invoice, the latest keeps it.
update _eFact_Request r set Stare = 'refuzat'
where r.TipRequest = 'upload' and r.Stare = 'finalizat'
  and (r.Rezultat like '%refuzata la incarcare%'
       or exists (select 1 from _eFact_Invoice i where i.IdDocument = r.IdDocument
                  and coalesce(i.ExecutionStatus, '') in ('1', 'nok', 'XML cu erori nepreluat de sistem')));
update _eFact_Request r set Stare = 'inlocuit'
where r.TipRequest = 'upload' and _eFact_UploadTine(r.Stare)
  and exists (select 1 from _eFact_Request n where n.IdDocument = r.IdDocument and n.TipRequest = 'upload'
              and _eFact_UploadTine(n.Stare) and (n.Creat, n.Request) > (r.Creat, r.Request));
create unique index if not exists ux_eFact_Request_Upload on _eFact_Request (IdDocument)
    where TipRequest = 'upload' and Stare in ('nou', 'preluat', 'trimis', 'necunoscut', 'finalizat');

-- True when the invoice went to the service: an upload holds it, or its state says the service took it.
create or replace function _eFact_EsteTrimisa(IdDocument varchar) returns boolean language sql stable as $$
    select exists (select 1 from _eFact_Request r where r.IdDocument = _eFact_EsteTrimisa.IdDocument
                   and r.TipRequest = 'upload' and _eFact_UploadTine(r.Stare))
        or exists (select 1 from _eFact_Invoice i where i.IdDocument = _eFact_EsteTrimisa.IdDocument
                   and _eFact_StareTrimisa(i.ExecutionStatus))
$$;

create or replace function _eFact_RefuzaModificarea(IdDocument varchar) returns void language plpgsql as $$
begin
    raise exception 'Eroare: factura % a fost trimisa pe ANAF si nu mai poate fi modificata; creati o factura similara pentru corecturi',
        coalesce((select i.NumarFactura from _eFact_Invoice i where i.IdDocument = _eFact_RefuzaModificarea.IdDocument), IdDocument)
        using errcode = 'check_violation';
end $$;

-- The exchange writes its own columns; everything else of a sent invoice stays as it was sent.
create or replace function _eFact_Invoice_ReadOnly() returns trigger language plpgsql as $$
declare
    exchange constant text[] := array['executionstatus', 'indexincarcare', 'indexdescarcare', 'dataresponse',
                                      'lastmessage', 'response'];
begin
    if tg_op = 'DELETE' then
        if _eFact_EsteTrimisa(old.IdDocument) then perform _eFact_RefuzaModificarea(old.IdDocument); end if;
        return old;
    end if;
    if (to_jsonb(new) - exchange) is distinct from (to_jsonb(old) - exchange)
       and (_eFact_StareTrimisa(old.ExecutionStatus) or _eFact_EsteTrimisa(old.IdDocument)) then
        perform _eFact_RefuzaModificarea(old.IdDocument);
    end if;
    return new;
end $$;
create or replace trigger trg_eFact_Invoice_ReadOnly before update or delete on _eFact_Invoice
    for each row execute function _eFact_Invoice_ReadOnly();

-- Lines and payment accounts of a sent invoice (a new row, a changed one, a deleted one).
create or replace function _eFact_Parte_ReadOnly() returns trigger language plpgsql as $$
begin
    if tg_op in ('UPDATE', 'DELETE') and _eFact_EsteTrimisa(old.IdDocument) then
        perform _eFact_RefuzaModificarea(old.IdDocument);
    end if;
    if tg_op in ('INSERT', 'UPDATE') and _eFact_EsteTrimisa(new.IdDocument) then
        perform _eFact_RefuzaModificarea(new.IdDocument);
    end if;
    return case when tg_op = 'DELETE' then old else new end;
end $$;
create or replace trigger trg_eFact_InvoiceDetail_ReadOnly before insert or update or delete on _eFact_InvoiceDetail
    for each row execute function _eFact_Parte_ReadOnly();
create or replace trigger trg_eFact_Payment_ReadOnly before insert or update or delete on _eFact_Payment
    for each row execute function _eFact_Parte_ReadOnly();

-- The upload of an invoice that holds it without a known outcome: in flight, unknown, or left
-- by a program that stopped.
create or replace function _eFact_UploadNerezolvat(IdDocument varchar) returns varchar language sql stable as $$
    select r.Request from _eFact_Request r
    where r.IdDocument = _eFact_UploadNerezolvat.IdDocument and r.TipRequest = 'upload'
      and r.Stare in ('nou', 'preluat', 'trimis', 'necunoscut')
    order by r.Creat desc limit 1
$$;

drop function if exists _eFact_getInvoiceRequest(varchar);
create or replace function _eFact_getInvoiceRequest(IdDocument varchar) returns table (Request varchar)
    language plpgsql as $$
declare
    inv record;
    pending varchar;
begin
    -- The invoice row is locked: a change to it waits for the request, or the request for it.
    select i.NumarFactura, i.Invoice, i.ExecutionStatus into inv from _eFact_Invoice i
    where i.IdDocument = _eFact_getInvoiceRequest.IdDocument for update;
    if not found then
        raise exception 'Eroare: factura % nu exista', _eFact_getInvoiceRequest.IdDocument;
    end if;
    if coalesce(inv.Invoice, '') = '' then
        raise exception 'Eroare: factura % nu are XML generat; generati XML-ul inainte de trimitere', coalesce(inv.NumarFactura, '');
    end if;
    pending := _eFact_UploadNerezolvat(_eFact_getInvoiceRequest.IdDocument);
    if pending is not null then
        raise exception 'Eroare: trimiterea anterioara a facturii % (cererea %) nu are un rezultat cunoscut; verificati-o in lista de mesaje ANAF inainte de a o trimite din nou',
            coalesce(inv.NumarFactura, ''), pending;
    end if;
    if _eFact_EsteTrimisa(_eFact_getInvoiceRequest.IdDocument) then
        raise exception 'Eroare: factura % a fost deja primita de ANAF (stare %); nu se trimite a doua oara',
            coalesce(inv.NumarFactura, ''), coalesce(inv.ExecutionStatus, '');
    end if;
    begin
        return query select _eFact_NewRequest('upload', _eFact_getInvoiceRequest.IdDocument);
    exception when unique_violation then
        raise exception 'Eroare: factura % este trimisa chiar acum de alt utilizator', coalesce(inv.NumarFactura, '');
    end;
end $$;

-- A check of an upload without a known outcome, performed by the exchange program from the
-- service's message list and status.
create or replace function _eFact_getCheckRequest(IdDocument varchar) returns table (Request varchar)
    language plpgsql as $$
declare
    pending varchar := _eFact_UploadNerezolvat(_eFact_getCheckRequest.IdDocument);
begin
    if pending is null then
        raise exception 'Eroare: factura nu are o trimitere cu rezultat necunoscut';
    end if;
    return query select _eFact_NewRequest('verificare', _eFact_getCheckRequest.IdDocument, pending);
end $$;

-- An upload whose outcome was found: accepted with its index, refused, or proved absent.
-- Only the check may set it; the evidence goes with the request and the invoice's messages.
drop function if exists _eFact_ResolveUpload(varchar, varchar, varchar, text);
create or replace function _eFact_ResolveUpload(Request varchar, Verdict varchar, IndexIncarcare varchar, Dovada text)
    returns void language plpgsql as $$
declare
    q record;
begin
    select r.IdDocument, r.Stare into q from _eFact_Request r
    where r.Request = _eFact_ResolveUpload.Request and r.TipRequest = 'upload' for update;
    if not found or q.Stare not in ('nou', 'preluat', 'trimis', 'necunoscut') then
        raise exception 'Eroare: cererea % nu asteapta un rezultat', _eFact_ResolveUpload.Request;
    end if;
    if Verdict not in ('gasita', 'absenta') then
        raise exception 'Eroare: rezultat necunoscut %', Verdict;
    end if;
    update _eFact_Request r set Stare = case when Verdict = 'gasita' then 'finalizat' else 'eroare' end,
           Finalizat = localtimestamp, Rezultat = left(Dovada, 4000)
    where r.Request = _eFact_ResolveUpload.Request;
    if Verdict = 'gasita' then
        update _eFact_Invoice i set ExecutionStatus = '0', IndexIncarcare = _eFact_ResolveUpload.IndexIncarcare,
               IndexDescarcare = null, DataResponse = null, Response = null, LastMessage = left(Dovada, 4000)
        where i.IdDocument = q.IdDocument;
    else
        update _eFact_Invoice i set LastMessage = left(Dovada, 4000) where i.IdDocument = q.IdDocument;
    end if;
    perform _eFact_AddMessage(_eFact_ResolveUpload.Request, 'verificare', Dovada);
end $$;

-- The release by hand is gone: an upload's outcome is found by the check, never assumed.
drop function if exists _eFact_ReleaseRequest(varchar, text);
