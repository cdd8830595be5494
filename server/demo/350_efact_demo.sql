-- Applied again whenever it changes: every statement here can run twice.
-- Demo e-invoices: each kind the generator knows and each state the client tells apart, a
-- configured token (the demo points the service's address at the local simulator), and a list
-- of received messages.
insert into erp.curs_valutar (data, moneda, curs) values ('2024-11-29', 'EUR', 4.9766), ('2024-12-02', 'EUR', 4.9767)
on conflict do nothing;

select _eFact_SetConf(c, v) from (values
    ('ApiUrl', 'http://127.0.0.1:8089/prod/FCTEL/rest/'),
    ('TokenUrl', 'http://127.0.0.1:8089/anaf-oauth2/v1/token'),
    ('Token', 'demo-token-0001'), ('RefreshToken', 'demo-refresh-0001'),
    ('TokenExpira', to_char(localtimestamp + interval '80 days', 'YYYY-MM-DD HH24:MI:SS')),
    ('ClientId', 'demo-client'), ('ClientSecret', 'demo-secret'), ('CIF', 'RO18547290'), ('Timeout', '30')) s(c, v)
where coalesce((select ConfValue from _eFact_ConfView where Conf = 'ClientId'), '') = '';

-- Seller data of every demo invoice.
create temporary table efact_demo_inv (
    id varchar, nr varchar, zi date, cod varchar, valuta varchar, stare varchar, idx varchar, idxd varchar,
    nume varchar, cf varchar, adresa varchar, loc varchar, jud varchar, tara varchar, note varchar);
insert into efact_demo_inv values
('{EF000001-0000-4000-8000-000000000001}', 'VTR-1001', '2024-12-02', '380', 'RON', null, null, null,
 'ALFA COM SRL', 'RO14399840', 'Str. Memorandumului nr. 28', 'Cluj-Napoca', 'CJ', 'RO', 'Cote 19/9/5 % si o linie scutita'),
('{EF000001-0000-4000-8000-000000000002}', 'VTR-1002', '2024-12-02', '380', 'RON', '-1', null, null,
 'CONSTRUCT PRO SRL', 'RO22334455', 'Bd. Independentei 15', 'Iasi', 'IS', 'RO', 'Taxare inversa'),
('{EF000001-0000-4000-8000-000000000003}', 'VTR-1003', '2024-12-02', '380', 'EUR', '0', '5001120301', null,
 'DELTA TRADING SRL', 'RO33445566', 'Str. Lipscani 10', 'Sector 3', 'B', 'RO', 'Factura in EUR'),
('{EF000001-0000-4000-8000-000000000004}', 'VTR-1004', '2024-12-02', '380', 'EUR', 'ok', '5001120302', '3001120302',
 'Müller & Söhne GmbH', 'DE811907980', 'Hauptstraße 5', 'München', null, 'DE', 'Livrare intracomunitara'),
('{EF000001-0000-4000-8000-000000000005}', 'VTR-1005', '2024-12-02', '381', 'RON', 'nok', '5001120303', '3001120303',
 'ALFA COM SRL', 'RO14399840', 'Str. Memorandumului nr. 28', 'Cluj-Napoca', 'CJ', 'RO', 'Retur marfa'),
('{EF000001-0000-4000-8000-000000000006}', 'VTR-1006', '2024-12-02', '380', 'RON', 'in prelucrare', '5001120304', null,
 'Cabinet Medical Ionescu', '31234567', 'Str. Zorilor 7', 'Brasov', 'BV', 'RO', 'Cumparator neplatitor de TVA'),
('{EF000001-0000-4000-8000-000000000007}', 'VTR/2024/1007', '2024-12-02', '380', 'RON', '1', null, null,
 'ȘTEFĂNESCU & ȚICU "<Test>" SRL', 'RO44556677', 'Str. Ștefan cel Mare 1', 'Timișoara', 'TM', 'RO', 'Numar cu / si caractere speciale'),
('{EF000001-0000-4000-8000-000000000008}', 'VTR-1008', '2024-12-02', '380', 'RON', 'XML cu erori nepreluat de sistem', '5001120305', null,
 'BETA SERV SRL', 'RO55667788', 'Str. Mare 3', 'Constanta', 'CT', 'RO', null);

insert into _eFact_Invoice (IdDocument, IdFirmaVanzator, IdFirmaCumparator, NumarFactura, DataFactura, DataScadenta,
    DataLivrare, CodFactura, Valuta, AdresaVanzator, LocalitateVanzator, CodJudetVanzator, CodTaraVanzator, NumeVanzator,
    EmailVanzator, ContactVanzator, TelefonVanzator, CodFiscalVanzator, AdresaCumparator, LocalitateCumparator,
    CodJudetCumparator, CodTaraCumparator, NumeCumparator, CodFiscalCumparator, ExecutionStatus, IndexIncarcare,
    IndexDescarcare, DataResponse, Note)
select id, '1', cf, nr, zi, zi + 30, zi, cod, valuta, 'Str. Dimitrie Pompeiu 9-9A', 'Sector 2', 'B', 'RO',
       'VANTRA DISTRIBUTIE SRL', 'facturare@vantra.ro', 'Ana Pop', '0212345678', 'RO18547290',
       adresa, loc, jud, tara, nume, cf, null, null, null, null, note
from efact_demo_inv
on conflict do nothing;

insert into _eFact_InvoiceDetail (IdDocument, IdDetail, Produs, CodCPV, CodNC, CodUM, Cantitate, PretNet, CotaTVA, CatTVA,
    ValoareNeta, ValoareBruta, IdProdus, MotivScutire)
select '{EF000001-0000-4000-8000-00000000000' || d.n || '}', '{EF000002-0000-4000-8000-0000000' || d.n || lpad(d.l::text, 4, '0') || '}',
       d.produs, d.cpv, d.nc, d.um, d.q, d.p, d.cota, d.cat, round(d.q * d.p, 2),
       round(round(d.q * d.p, 2) * (1 + case when d.cat = 'S' then d.cota else 0 end / 100.0), 2), d.idp, d.motiv
from (values
    (1, 1, 'Laptop 14"', '30213100-6', '84713000', 'H87', 3.0, 3499.99, 19, 'S', 'P001', null),
    (1, 2, 'Carte "Contabilitate"', '22110000-4', '49011000', 'H87', 10.0, 45.50, 5, 'S', 'P002', null),
    (1, 3, 'Apa minerala 0,5 l', '15981000-8', '22011011', 'H87', 120.0, 2.35, 9, 'S', 'P003', null),
    (1, 4, 'Curs de formare profesionala', null, null, 'C62', 1.0, 800.00, 0, 'E', 'P004',
     'Scutit conform art. 292 alin. (2) lit. a) pct. 4 din Codul fiscal'),
    (2, 1, 'Lucrari de constructii', null, null, 'C62', 1.0, 25000.00, 0, 'AE', 'P010', null),
    (3, 1, 'Servicii IT', '72000000-5', null, 'HUR', 40.0, 55.00, 19, 'S', 'P020', null),
    (3, 2, 'Mentenanta echipamente', '50312000-5', null, 'C62', 2.0, 120.25, 19, 'S', 'P021', null),
    (4, 1, 'Monitor 27"', null, '85176200', 'H87', 25.0, 180.00, 0, 'K', 'P030', null),
    (5, 1, 'Laptop 14" (retur)', '30213100-6', '84713000', 'H87', -1.0, 3499.99, 19, 'S', 'P001', null),
    (6, 1, 'Hartie A4 & toner', '30192000-1', '48025620', 'H87', 15.0, 24.90, 19, 'S', 'P040', null),
    (7, 1, 'Mobilier birou 办公桌 🪑', '39130000-2', '94033011', 'H87', 2.0, 1250.00, 19, 'S', 'P050', null),
    (8, 1, 'Servicii contabilitate', '79211000-6', null, 'C62', 1.0, 1500.00, 19, 'S', 'P060', null)
) d(n, l, produs, cpv, nc, um, q, p, cota, cat, idp, motiv)
-- A sent invoice's lines are read-only: they go in only once.
where not exists (select 1 from _eFact_InvoiceDetail x where x.IdDocument like '{EF000001-%')
on conflict do nothing;

update _eFact_Invoice i set Valoare = (select sum(d.ValoareBruta) from _eFact_InvoiceDetail d where d.IdDocument = i.IdDocument)
where i.IdDocument like '{EF000001-%' and i.Valoare is distinct from (select sum(d.ValoareBruta) from _eFact_InvoiceDetail d where d.IdDocument = i.IdDocument);

insert into _eFact_Payment (IdDocument, Cont, Banca)
select id, case when valuta = 'EUR' then 'RO49RNCB0082044183510002' else 'RO28RNCB0082044183510001' end, 'Banca Comerciala Romana'
from efact_demo_inv where not exists (select 1 from _eFact_Payment p where p.IdDocument = efact_demo_inv.id);

-- Every invoice but the first has its XML, made before it was sent (a sent invoice is read-only);
-- those sent have their state, a request and its messages.
select _eFact_GenereazaXML(id) from efact_demo_inv
where id <> '{EF000001-0000-4000-8000-000000000001}' and not _eFact_EsteTrimisa(id);
update _eFact_Invoice i set ExecutionStatus = d.stare, IndexIncarcare = d.idx, IndexDescarcare = d.idxd,
       DataResponse = case when d.idxd is not null then d.zi + 1 end
from efact_demo_inv d where d.id = i.IdDocument and i.ExecutionStatus is null and d.stare is not null;
insert into _eFact_Request (Request, TipRequest, IdDocument, Stare, Creat, Preluat, Finalizat, Rezultat)
select '{EF000003-0000-4000-8000-00000000000' || right(id, 2), 'upload', id,
       case when _eFact_StareTrimisa(stare) then 'finalizat' else 'refuzat' end, zi, zi, zi, stare
from efact_demo_inv where stare is not null and stare <> '-1'
on conflict do nothing;
insert into _eFact_DocumentXRequest (IdDocument, Request)
select IdDocument, Request from _eFact_Request where Request like '{EF000003-%' on conflict do nothing;
insert into _eFact_Messages (Moment, MessageType, TheMessage, Request)
select zi + time '10:00', 'upload', case when stare = '1' then 'Fisierul transmis nu este valid. cvc-complex-type.2.4.a: Invalid content'
                                        else 'Factura a fost incarcata; index incarcare ' || idx end,
       '{EF000003-0000-4000-8000-00000000000' || right(id, 2)
from efact_demo_inv where stare is not null and stare <> '-1'
  and not exists (select 1 from _eFact_Messages m where m.Request like '{EF000003-%');
update _eFact_Invoice set LastMessage = 'Eroare: Fisierul transmis nu este valid.' where IdDocument = '{EF000001-0000-4000-8000-000000000007}';
update _eFact_Invoice set LastMessage = 'nok: [BR-RO-100] Localitatea cumparatorului lipseste'
where IdDocument = '{EF000001-0000-4000-8000-000000000005}';

-- Received messages, built from the published sample invoices: twenty received invoices under
-- the download ids the simulator serves them by (the samples in name order, in turn), the first
-- twelve downloaded; and two error reports of the company's own uploads.
insert into _eFact_In_List (Id, id_solicitare, data_creare, cif, tip, detalii, IdSocietate)
select (4100000000 + n - 1)::text, (5000000000 + n - 1)::text,
       to_char(localtimestamp - (n || ' days')::interval, 'YYYYMMDDHH24MI'), '18547290', 'FACTURA PRIMITA',
       'Factura cu id_incarcare=' || (5000000000 + n - 1) || ' emisa de cif_emitent='
           || (array['123451234501', '1234567890', '1111111111118', '1111111111118'])[1 + (n - 1) % 4]
           || ' pentru cif_beneficiar=18547290', '18547290'
from generate_series(1, 20) n
union all
select (4000000100 + n)::text, (5001120300 + n)::text, to_char(localtimestamp - (n || ' days')::interval, 'YYYYMMDDHH24MI'),
       '18547290', 'ERORI FACTURA', 'Erori de validare identificate la factura primita cu id_incarcare=' || (5001120300 + n), '18547290'
from generate_series(1, 2) n
on conflict do nothing;
insert into _eFact_In_Invoice (Id, DataFactura, NumarFactura, Partener, Valoare, MomentOperare, TipDocument, CodFiscal, ValTVA, Total)
select (4100000000 + n - 1)::text, x.data, x.numar, x.partener, x.valoare, localtimestamp - (n || ' days')::interval,
       x.tip, x.cf, x.tva, x.total
from generate_series(1, 12) n
join (values
    (0, date '2018-07-31', '2018-112', 'Säljbolaget AB', 'SE123451234501', 400.00, 100.00, 500.00, '381'),
    (1, date '2022-05-31', '6422451356', 'Seller SRL', 'RO1234567890', 34741984.11, 6598592.60, 41340576.71, '380'),
    (2, date '2015-01-09', '12115118', 'The Sellercompany Incorporated', 'RO1111111111118', 229.60, 20.73, 250.33, '380'),
    (3, date '2013-04-10', 'TOSL108', 'SubscriptionSeller', 'RO1111111111118', 1700.00, 305.00, 2005.00, '380')
) x(k, data, numar, partener, cf, valoare, tva, total, tip) on x.k = (n - 1) % 4
on conflict do nothing;
insert into _eFact_In_Invoice (Id) select (4100000000 + n - 1)::text from generate_series(13, 20) n on conflict do nothing;
