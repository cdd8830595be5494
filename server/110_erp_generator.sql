-- Applied again whenever it changes: every statement here can run twice.
-- Generator of a plausible company: replaces everything in schema erp with the books of
-- Months months from StartDate (first day of a month), about LinesPerMonth ledger lines a month
-- (each article of a note gives two ledger lines, one debit and one credit). The same Seed gives
-- the same data: every value is drawn from erp.rnd over a row key, never from random().
-- VAT rates are those in force on each document's day (saft.fnD406_VatRate), so a period that
-- starts before 1 August 2025 and ends after it has books at 19/9/5 % and then at 21/11 %.
create or replace procedure erp.spGenerateCompany(
    Seed integer default 1,
    StartDate date default date '2024-01-01',
    Months integer default 12,
    LinesPerMonth integer default 3000)
language plpgsql as
$proc$
declare
    v_start date := date_trunc('month', StartDate)::date;
    v_end date := (date_trunc('month', StartDate) + make_interval(months => Months) - interval '1 day')::date;
    v_s bigint := greatest(1, round(LinesPerMonth / 22.0));      -- sale invoices a month
    v_p bigint := greatest(1, round(LinesPerMonth / 44.0));      -- purchase invoices a month
    v_nc integer := greatest(40, LinesPerMonth / 250);           -- customers
    v_nsup integer := greatest(25, LinesPerMonth / 600);         -- suppliers
    v_nprod integer := greatest(60, LinesPerMonth / 5000);       -- products sold
    v_nemp integer := greatest(5, LinesPerMonth / 4000);         -- employees
    v_docs bigint;
    v_fin bigint;
    v_next bigint;
    s bigint := Seed;
begin
    if Months < 1 or LinesPerMonth < 1 then
        raise exception 'Eroare: numarul de luni si de linii trebuie sa fie pozitive';
    end if;

    truncate erp.nota_contabila_linie, erp.nota_contabila, erp.document_financiar, erp.document_linie,
             erp.document, erp.curs_valutar, erp.produs, erp.partener_cont_bancar, erp.partener_adresa,
             erp.partener, erp.sold_initial, erp.cont, erp.spatiu, erp.um, erp.judet, erp.tara,
             erp.firma_cont_bancar, erp.firma;

    -- Fixed lists -------------------------------------------------------------------------
    insert into erp.firma (nume, cui, platitor_tva, nr_reg_com, caen, strada, numar, bloc, localitate,
                           cod_judet, cod_postal, cod_tara, telefon, fax, email, web, admin_prenume,
                           admin_nume, data_infiintare)
    values ('VANTRA DISTRIBUTIE SRL', '18547290', true, 'J40/12345/2006', '4690', 'Str. Dimitrie Pompeiu',
            '9-9A', 'Cladirea 24, et. 3', 'București', 'B', '020335', 'RO', '0212345678', '0212345679',
            'office@vantra.ro', 'www.vantra.ro', 'Andrei', 'Popescu', date '2006-03-14');

    insert into erp.tara (cod, nume, ue) values
        ('RO', 'Romania', true), ('DE', 'Germania', true), ('FR', 'Franta', true), ('IT', 'Italia', true),
        ('HU', 'Ungaria', true), ('BG', 'Bulgaria', true), ('AT', 'Austria', true), ('NL', 'Olanda', true),
        ('PL', 'Polonia', true), ('ES', 'Spania', true), ('CZ', 'Cehia', true), ('GB', 'Marea Britanie', false),
        ('US', 'Statele Unite ale Americii', false), ('CH', 'Elvetia', false), ('TR', 'Turcia', false),
        ('MD', 'Republica Moldova', false), ('RS', 'Serbia', false), ('CN', 'China', false),
        ('XK', 'Kosovo', false);

    insert into erp.judet (cod, nume)
    select substr(code, 4), name from saft.d406_dic_regions where code like 'RO-%';

    insert into erp.um (cod, denumire, cod_efactura) values
        ('BUC', 'buc', 'H87'), ('KG', 'kg', 'KGM'), ('L', 'l', 'LTR'), ('M', 'm', 'MTR'),
        ('MP', 'mp', 'MTK'), ('SET', 'set', 'SET'), ('CUT', 'cutie', 'XBX'), ('ORA', 'ora', 'HUR'),
        ('LUNA', 'luna', 'MON'), ('SERV', 'serviciu', 'E48'), ('KWH', 'kWh', 'KWH'), ('PAL', 'palet', null);

    insert into erp.spatiu (id_spatiu, denumire, serie_fv) values
        (1, 'Sediu Bucuresti', 'VTB'), (2, 'Depozit Chiajna', 'VTD'), (3, 'Punct de lucru Cluj', 'VTC');

    -- Chart: synthetic accounts, then the analytic accounts that are posted.
    insert into erp.cont (simbol, denumire, simbol_parinte, tip, analitic, is_client, is_furnizor, moneda, data_creare)
    select c.simbol, c.denumire, null, c.tip, c.analitic, c.cl, c.fu, null, date '2006-03-14'
    from (values
        ('1012', 'Capital subscris varsat', 'P', true, false, false),
        ('1061', 'Rezerve legale', 'P', true, false, false),
        ('1171', 'Rezultatul reportat', 'B', true, false, false),
        ('121', 'Profit sau pierdere', 'B', true, false, false),
        ('2131', 'Echipamente tehnologice', 'A', true, false, false),
        ('2133', 'Mijloace de transport', 'A', true, false, false),
        ('214', 'Mobilier si aparatura birotica', 'A', true, false, false),
        ('2813', 'Amortizarea instalatiilor si mijloacelor de transport', 'P', true, false, false),
        ('2814', 'Amortizarea altor imobilizari corporale', 'P', true, false, false),
        ('371', 'Marfuri', 'A', false, false, false),
        ('401', 'Furnizori', 'P', true, false, true),
        ('4111', 'Clienti', 'A', true, true, false),
        ('421', 'Personal - salarii datorate', 'P', true, false, false),
        ('4315', 'Contributia de asigurari sociale', 'P', true, false, false),
        ('4316', 'Contributia de asigurari sociale de sanatate', 'P', true, false, false),
        ('436', 'Contributia asiguratorie pentru munca', 'P', true, false, false),
        ('4423', 'TVA de plata', 'P', true, false, false),
        ('4424', 'TVA de recuperat', 'A', true, false, false),
        ('4426', 'TVA deductibila', 'A', true, false, false),
        ('4427', 'TVA colectata', 'P', true, false, false),
        ('444', 'Impozitul pe venituri de natura salariilor', 'P', true, false, false),
        ('5121', 'Conturi la banci in lei', 'A', false, false, false),
        ('5124', 'Conturi la banci in valuta', 'A', false, false, false),
        ('5311', 'Casa in lei', 'A', true, false, false),
        ('581', 'Viramente interne', 'B', true, false, false),
        ('6022', 'Cheltuieli privind combustibilii', 'A', true, false, false),
        ('6028', 'Cheltuieli privind alte materiale consumabile', 'A', true, false, false),
        ('605', 'Cheltuieli privind utilitatile', 'A', true, false, false),
        ('607', 'Cheltuieli privind marfurile', 'A', true, false, false),
        ('611', 'Cheltuieli cu intretinerea si reparatiile', 'A', true, false, false),
        ('612', 'Cheltuieli cu chiriile', 'A', true, false, false),
        ('623', 'Cheltuieli de reclama si publicitate', 'A', true, false, false),
        ('624', 'Cheltuieli cu transportul de bunuri', 'A', true, false, false),
        ('626', 'Cheltuieli postale si de telecomunicatii', 'A', true, false, false),
        ('627', 'Cheltuieli cu serviciile bancare', 'A', true, false, false),
        ('628', 'Alte cheltuieli cu serviciile executate de terti', 'A', true, false, false),
        ('6411', 'Cheltuieli cu salariile personalului', 'A', true, false, false),
        ('646', 'Cheltuieli privind contributia asiguratorie pentru munca', 'A', true, false, false),
        ('665', 'Cheltuieli din diferente de curs valutar', 'A', true, false, false),
        ('6811', 'Cheltuieli privind amortizarea imobilizarilor', 'A', true, false, false),
        ('704', 'Venituri din servicii prestate', 'P', false, false, false),
        ('707', 'Venituri din vanzarea marfurilor', 'P', false, false, false),
        ('765', 'Venituri din diferente de curs valutar', 'P', true, false, false)
    ) c(simbol, denumire, tip, analitic, cl, fu);

    insert into erp.cont (simbol, denumire, simbol_parinte, tip, analitic, moneda, data_creare) values
        ('371.01', 'Marfuri - depozit central', '371', 'A', true, null, date '2006-03-14'),
        ('371.02', 'Marfuri - punct de lucru Cluj', '371', 'A', true, null, date '2015-06-01'),
        ('5121.01', 'Banca Comerciala Romana - cont curent lei', '5121', 'A', true, 'RON', date '2006-03-14'),
        ('5121.02', 'Banca Transilvania - cont curent lei', '5121', 'A', true, 'RON', date '2012-09-03'),
        ('5124.01', 'Banca Comerciala Romana - cont EUR', '5124', 'A', true, 'EUR', date '2008-02-11'),
        ('5124.02', 'Banca Transilvania - cont USD', '5124', 'A', true, 'USD', date '2016-04-20'),
        ('704.01', 'Venituri din servicii - clienti interni', '704', 'P', true, null, date '2006-03-14'),
        ('704.02', 'Venituri din servicii - clienti externi', '704', 'P', true, null, date '2010-01-04'),
        ('707.01', 'Venituri din marfuri - clienti interni', '707', 'P', true, null, date '2006-03-14'),
        ('707.02', 'Venituri din marfuri - livrari externe', '707', 'P', true, null, date '2010-01-04');

    insert into erp.firma_cont_bancar (id_cont, iban, banca, moneda, cont) values
        (1, erp.fnIban('RO', 'RNCB0082044183510001'), 'Banca Comerciala Romana', 'RON', '5121.01'),
        (2, erp.fnIban('RO', 'BTRLRONCRT0412345601'), 'Banca Transilvania', 'RON', '5121.02'),
        (3, erp.fnIban('RO', 'RNCB0082044183510002'), 'Banca Comerciala Romana', 'EUR', '5124.01'),
        (4, erp.fnIban('RO', 'BTRLUSDCRT0412345602'), 'Banca Transilvania', 'USD', '5124.02');

    -- Exchange rates of every day of the period (and a margin before it).
    insert into erp.curs_valutar (data, moneda, curs)
    select d::date, m.moneda,
           round((m.baza + m.ampl * sin(extract(epoch from d) / 86400.0 / 23.0)
                  + (erp.rnd(s, 1, (d::date - date '2000-01-01') * 10 + m.k) - 0.5) * m.zgomot)::numeric, 4)
    from generate_series(v_start - 10, v_end + 60, interval '1 day') d
    cross join (values ('EUR', 4.9700, 0.0300, 0.0100, 1), ('USD', 4.5500, 0.1200, 0.0300, 2)) m(moneda, baza, ampl, zgomot, k);

    -- Partners ------------------------------------------------------------------------------
    -- kind: 1 RO company, 2 EU company, 3 non-EU company, 4 RO person with CNP,
    -- 5 RO person without identifier, 6 EU person, 7 non-EU person.
    create temporary table gen_partener as
    select id, furnizor, kind, (1000000 + floor(erp.rnd(s, 25, id) * 44000000))::bigint as cui_base,
           case when kind in (2, 6) then (array['DE','FR','IT','HU','BG','AT','NL','PL','ES','CZ'])[1 + floor(erp.rnd(s, 12, id) * 10)::int]
                when kind in (3, 7) then (array['GB','US','CH','TR','MD','RS','CN'])[1 + floor(erp.rnd(s, 12, id) * 7)::int]
                else 'RO' end as tara
    from (
        select id, id > v_nc as furnizor,
               case when id <= v_nc then
                        case when r < 0.72 then 1 when r < 0.80 then 4 when r < 0.82 then 5 when r < 0.91 then 2
                             when r < 0.95 then 3 when r < 0.98 then 6 else 7 end
                    else case when r < 0.85 then 1 when r < 0.97 then 2 else 3 end end as kind
        from (select id, erp.rnd(s, 11, id) as r from generate_series(1, v_nc + v_nsup) id) x
    ) y;
    -- A company's code is its own: the few bases drawn twice (tens among 50,000 companies) take one
    -- past the drawn range.
    update gen_partener g set cui_base = 45000000 + g.id
    from (select id, row_number() over (partition by cui_base order by id) as k from gen_partener where kind = 1) d
    where d.id = g.id and d.k > 1;

    insert into erp.partener (id_partener, nume, tip_persoana, cod_fiscal, nr_reg_com, platitor_tva, cod_tara,
                              is_client, is_furnizor, moneda, telefon, email)
    select g.id,
           case when g.kind in (1, 2, 3) then
                    (array['ALFA','CARPATI','DELTA','NORD','ROMTEHNO','AGRO','MEGA','EURO','TERRA','NOVA','ORION','VEST',
                           'DACIA','TRANS','BIO','INFO','ELECTRO','CONSTRUCT','PRIMA','SOLAR'])[1 + floor(erp.rnd(s, 13, g.id) * 20)::int]
                    || ' ' ||
                    (array['COM','IMPEX','LOGISTIC','DISTRIBUTION','TRADE','INVEST','SERV','PROD','GRUP','TEHNIC',
                           'MARKET','DESIGN','FOOD','SYSTEMS','PARTNERS'])[1 + floor(erp.rnd(s, 14, g.id) * 15)::int]
                    || ' ' || g.id::text || ' ' ||
                    case g.tara when 'RO' then case when erp.rnd(s, 15, g.id) < 0.85 then 'SRL' else 'SA' end
                                when 'DE' then 'GmbH' when 'AT' then 'GmbH' when 'FR' then 'SAS' when 'IT' then 'SpA'
                                when 'HU' then 'Kft' when 'BG' then 'EOOD' when 'NL' then 'BV' when 'PL' then 'Sp. z o.o.'
                                when 'ES' then 'SL' when 'CZ' then 's.r.o.' when 'GB' then 'Ltd' when 'US' then 'Inc'
                                when 'CH' then 'AG' when 'TR' then 'Ltd. Sti.' when 'MD' then 'SRL' when 'RS' then 'DOO'
                                else 'Co. Ltd' end
                else (array['Popescu','Ionescu','Popa','Pop','Radu','Dumitru','Stan','Stoica','Gheorghe','Matei',
                            'Ciobanu','Rusu','Munteanu','Moldovan','Constantin','Marin','Lungu','Tudor'])[1 + floor(erp.rnd(s, 13, g.id) * 18)::int]
                     || ' ' ||
                     (array['Andrei','Maria','Ion','Elena','Alexandru','Ioana','Mihai','Ana','Stefan','Cristina',
                            'Gabriel','Ștefania','Răzvan','Țicu','Irina','Daniel'])[1 + floor(erp.rnd(s, 14, g.id) * 16)::int]
           end,
           case when g.kind in (1, 2, 3) then 'J' else 'F' end,
           case g.kind
               when 1 then (case when erp.rnd(s, 16, g.id) < 0.8 then 'RO' else '' end) || c.cui
               when 2 then (case when erp.rnd(s, 16, g.id) < 0.7 then g.tara else '' end)
                           || lpad((floor(erp.rnd(s, 17, g.id) * 900000000) + 100000000)::bigint::text, 9, '0')
               when 3 then lpad((floor(erp.rnd(s, 17, g.id) * 90000000) + 10000000)::bigint::text, 8, '0')
               when 4 then erp.fnCnp(
                              (case when erp.rnd(s, 18, g.id) < 0.5 then '1' else '2' end)
                              || to_char(date '1950-01-01' + floor(erp.rnd(s, 19, g.id) * 18000)::int, 'YYMMDD')
                              || lpad((1 + floor(erp.rnd(s, 20, g.id) * 40))::int::text, 2, '0')
                              || lpad((1 + floor(erp.rnd(s, 21, g.id) * 998))::int::text, 3, '0'))
               when 5 then case when erp.rnd(s, 16, g.id) < 0.5 then null else '-' end
               else lpad((floor(erp.rnd(s, 17, g.id) * 9000000000) + 1000000000)::bigint::text, 10, '0')
           end,
           case when g.kind = 1 then 'J' || lpad((1 + floor(erp.rnd(s, 22, g.id) * 40))::int::text, 2, '0') || '/'
                                    || (100 + g.id)::text || '/' || (1995 + floor(erp.rnd(s, 23, g.id) * 28))::int::text end,
           g.kind in (1, 2) and erp.rnd(s, 16, g.id) < 0.8,
           g.tara,
           not g.furnizor,
           g.furnizor,
           case when g.kind in (2, 3) then case when g.tara in ('US', 'CN') then 'USD' else 'EUR' end else 'RON' end,
           '07' || lpad(floor(erp.rnd(s, 24, g.id) * 100000000)::bigint::text, 8, '0'),
           case when g.kind in (1, 2, 3) then 'office' || g.id::text || '@partener.example' end
    from gen_partener g
    cross join lateral (select g.cui_base::text || erp.fnCuiCifraControl(g.cui_base::text)::text as cui) c;

    -- One default address per partner, some with a second delivery address.
    insert into erp.partener_adresa (id_adresa, id_partener, strada, numar, bloc, localitate, cod_judet, cod_postal, cod_tara, implicita)
    select p.id_partener * 2 - 1 + a.n, p.id_partener,
           case when p.cod_tara = 'RO' then 'Str. ' else '' end ||
           (array['Mihai Viteazu','Libertatii','Victoriei','Unirii','Republicii','Eroilor','Independentei','Mihai Eminescu',
                  'Avram Iancu','Decebal','Traian','Florilor','Garii','Lalelelor','Industriilor','Fabricii'])[1 + floor(erp.rnd(s, 30 + a.n, p.id_partener) * 16)::int],
           (1 + floor(erp.rnd(s, 32 + a.n, p.id_partener) * 180))::int::text,
           case when erp.rnd(s, 34 + a.n, p.id_partener) < 0.3 then 'Bl. ' || (1 + floor(erp.rnd(s, 35, p.id_partener) * 40))::int::text end,
           coalesce(l.localitate, f.oras),
           case when p.cod_tara = 'RO' then substr(l.codjudet, 4) end,
           case when p.cod_tara = 'RO' then lpad(floor(erp.rnd(s, 36 + a.n, p.id_partener) * 900000 + 10000)::int::text, 6, '0')
                else floor(erp.rnd(s, 36 + a.n, p.id_partener) * 90000 + 10000)::int::text end,
           p.cod_tara, a.n = 0
    from erp.partener p
    cross join lateral (select 0 as n union all select 1 where erp.rnd(s, 37, p.id_partener) < 0.1) a
    left join lateral (select dl.localitate, dl.codjudet
                       from saft.d406_dic_localitati dl
                       where p.cod_tara = 'RO'
                       order by dl.idlocalitate
                       offset floor(erp.rnd(s, 38 + a.n, p.id_partener) * 120)::int limit 1) l on true
    left join (values ('DE', 'Berlin'), ('FR', 'Paris'), ('IT', 'Milano'), ('HU', 'Budapest'), ('BG', 'Sofia'),
                      ('AT', 'Wien'), ('NL', 'Amsterdam'), ('PL', 'Warszawa'), ('ES', 'Madrid'), ('CZ', 'Praha'),
                      ('GB', 'London'), ('US', 'New York'), ('CH', 'Zürich'), ('TR', 'Istanbul'), ('MD', 'Chișinău'),
                      ('RS', 'Beograd'), ('CN', 'Shanghai')) f(tara, oras) on f.tara = p.cod_tara;

    insert into erp.partener_cont_bancar (id_cont, id_partener, iban, banca)
    select p.id_partener, p.id_partener,
           erp.fnIban(p.cod_tara, case when p.cod_tara = 'RO'
                                       then b.cod || lpad(floor(erp.rnd(s, 41, p.id_partener) * 1e15)::bigint::text, 16, '0')
                                       else lpad(floor(erp.rnd(s, 41, p.id_partener) * 1e15)::bigint::text, 18, '0') end),
           case when p.cod_tara = 'RO' then b.banca else 'Bank ' || p.cod_tara end
    from erp.partener p
    cross join lateral (select (array['RNCB','BTRL','BRDE','INGB','RZBR','CECE','BACX'])[k] as cod,
                               (array['Banca Comerciala Romana','Banca Transilvania','BRD - Groupe Societe Generale','ING Bank',
                                      'Raiffeisen Bank','CEC Bank','UniCredit Bank'])[k] as banca
                        from (select 1 + floor(erp.rnd(s, 40, p.id_partener) * 7)::int as k) kk) b
    where erp.rnd(s, 42, p.id_partener) < case when p.tip_persoana = 'J' then 0.9 else 0.3 end;

    -- Products: goods and services that are sold, and goods and services only bought.
    insert into erp.produs (id_produs, cod, denumire, um, tip, circuit, cota_tva, cod_taxa_v, cod_taxa_a, cont_venit, cont_achizitie, pret)
    select id, case when tip = 'B' then 'MF' else 'SV' end || lpad(id::text, 5, '0'),
           nume || ' ' || id::text, um, tip, circuit, cota,
           case cota when 19 then '310309' when 9 then '310310' when 5 then '310311' else '310314' end,
           case cota when 19 then '301101' when 9 then '301102' when 5 then '301103' end,
           case when circuit = 'V' then case when tip = 'B' then '707.01' else '704.01' end end,
           case when tip = 'B' then '371.01'
                else (array['611','612','623','624','626','628','605','6022','6028'])[1 + floor(erp.rnd(s, 53, id) * 9)::int] end,
           round((5 + erp.rnd(s, 54, id) ^ 2 * 2000)::numeric, 2)
    from (
        select id, circuit, tip,
               case when tip = 'B' then case when r < 0.75 then 19 when r < 0.95 then 9 else 5 end
                    else case when circuit = 'A' then 19 when r < 0.85 then 19 when r < 0.95 then 0 else 9 end end as cota,
               case when tip = 'B' then (array['Laptop','Monitor','Imprimanta','Hartie copiator','Cafea boabe','Apa minerala',
                                                'Carte tehnica','Scaun birou','Toner','Cablu retea','Ulei motor','Detergent'])[1 + floor(erp.rnd(s, 51, id) * 12)::int]
                    else (array['Consultanta','Mentenanta','Transport','Instruire','Inchiriere echipament','Servicii IT',
                                'Curatenie','Paza','Publicitate','Reparatii'])[1 + floor(erp.rnd(s, 51, id) * 10)::int] end as nume,
               case when tip = 'B' then (array['BUC','KG','L','M','SET','CUT','MP'])[1 + floor(erp.rnd(s, 52, id) * 7)::int]
                    else (array['ORA','LUNA','SERV','BUC'])[1 + floor(erp.rnd(s, 52, id) * 4)::int] end as um
        from (select id, case when id <= v_nprod then 'V' else 'A' end as circuit,
                     case when erp.rnd(s, 50, id) < 0.6 then 'B' else 'S' end as tip,
                     erp.rnd(s, 55, id) as r
              from generate_series(1, v_nprod + v_nprod / 2) id) x
    ) y;

    -- Invoices ------------------------------------------------------------------------------
    -- Sale invoices get ids 1 .. v_s * Months, purchase invoices follow.
    insert into erp.document (id_document, id_spatiu, tip, serie, numar, data, data_scadenta, id_partener, moneda, curs,
                              valoare, tva, total_valuta, taxare_inversa, id_nota, operator)
    select d.id, d.spatiu, d.tip,
           case when d.tip = 'FV' then sp.serie_fv end,
           case when d.tip = 'FV' then lpad(d.id::text, 7, '0') else 'F' || (100000 + d.id)::text end,
           d.data, d.data + 30, d.partener, p.moneda, coalesce(cv.curs, 1), 0, 0, 0,
           d.tip = 'FC' and t.ue and p.cod_tara <> 'RO', d.id,
           (array['ADMIN','MARIA.I','ANDREI.P','ELENA.S'])[1 + (d.id % 4)::int]
    from (
        select id, 'FV' as tip, 1 + floor(erp.rnd(s, 60, id) * 3)::int as spatiu,
               (v_start + make_interval(months => ((id - 1) / v_s)::int))::date
                   + floor(erp.rnd(s, 61, id) * 28)::int as data,
               1 + floor(v_nc * erp.rnd(s, 62, id) ^ 2)::int as partener
        from generate_series(1, v_s * Months) id
        union all
        select v_s * Months + id, 'FC', 1,
               (v_start + make_interval(months => ((id - 1) / v_p)::int))::date + floor(erp.rnd(s, 61, -id) * 28)::int,
               v_nc + 1 + floor(v_nsup * erp.rnd(s, 62, -id) ^ 2)::int
        from generate_series(1, v_p * Months) id
    ) d
    join erp.partener p on p.id_partener = d.partener
    join erp.tara t on t.cod = p.cod_tara
    join erp.spatiu sp on sp.id_spatiu = d.spatiu
    left join erp.curs_valutar cv on cv.data = d.data and cv.moneda = p.moneda;

    v_docs := v_s * Months + v_p * Months;

    insert into erp.document_linie (id_elem_document, id_document, nr_linie, id_produs, cantitate, pret_unitar, valoare,
                                    valoare_valuta, cota_tva, cod_taxa, tva, tva_valuta, cont)
    select x.id_document * 10 + x.n, x.id_document, x.n, x.id_produs, x.cant, x.pret,
           round(x.val_v * x.curs, 2), x.val_v, x.cota, x.cod_taxa,
           round(round(x.val_v * x.curs, 2) * x.cota / 100, 2), round(x.val_v * x.cota / 100, 2), x.cont
    from (
        select d.id_document, n.n, pr.id_produs, q.cant, q.pret, round(q.cant * q.pret, 2) as val_v, d.curs,
               case when d.tip = 'FV' and p.tip_persoana = 'J' and p.cod_tara <> 'RO' then 0
                    when d.tip = 'FC' and p.cod_tara <> 'RO' then 0
                    else coalesce(saft.fnD406_VatRate(case pr.cota_tva when 19 then 'S' when 9 then 'R9' when 5 then 'R5' end,
                                                      d.data), pr.cota_tva) end as cota,
               case when d.tip = 'FV' and p.tip_persoana = 'J' and p.cod_tara <> 'RO' then case when t.ue then '310301' else '310313' end
                    when d.tip = 'FV' then pr.cod_taxa_v
                    when p.cod_tara <> 'RO' then null
                    else pr.cod_taxa_a end as cod_taxa,
               case when d.tip = 'FV' then case when p.cod_tara <> 'RO' then replace(pr.cont_venit, '.01', '.02') else pr.cont_venit end
                    else pr.cont_achizitie end as cont
        from erp.document d
        join erp.partener p on p.id_partener = d.id_partener
        join erp.tara t on t.cod = p.cod_tara
        cross join lateral generate_series(1, 1 + floor(erp.rnd(s, 70, d.id_document) * 5)::int) n(n)
        join erp.produs pr on pr.id_produs =
             case when d.tip = 'FV' then 1 + floor(v_nprod * erp.rnd(s, 71, d.id_document * 10 + n.n) ^ 1.5)::int
                  -- purchases: goods bought for resale, or services and supplies
                  when erp.rnd(s, 72, d.id_document * 10 + n.n) < 0.6
                       then 1 + floor(v_nprod * erp.rnd(s, 71, d.id_document * 10 + n.n))::int
                  else v_nprod + 1 + floor((v_nprod / 2) * erp.rnd(s, 71, d.id_document * 10 + n.n))::int end
        cross join lateral (
            -- the company buys in larger lots than it sells
            select round(((1 + floor(erp.rnd(s, 73, d.id_document * 10 + n.n) * 20))
                          * case when d.tip = 'FC' then 2 else 1 end)::numeric, 6) as cant,
                   round(pr.pret * (case when d.tip = 'FC' then 0.7 else 1 end)
                         * (0.9 + 0.2 * erp.rnd(s, 74, d.id_document * 10 + n.n))::numeric
                         / (case when d.moneda = 'RON' then 1 else d.curs end), 4) as pret) q
    ) x;

    update erp.document d
    set valoare = l.valoare, tva = l.tva, total_valuta = l.valoare_valuta + l.tva_valuta
    from (select id_document, sum(valoare) as valoare, sum(tva) as tva, sum(valoare_valuta) as valoare_valuta,
                 sum(tva_valuta) as tva_valuta
          from erp.document_linie group by id_document) l
    where l.id_document = d.id_document;

    -- Receipts and payments: nine invoices in ten are settled within 40 days, when that day
    -- still falls in the generated period.
    insert into erp.document_financiar (id_document_financiar, id_spatiu, tip, mod_plata, numar, data, id_partener, id_document,
                                        moneda, curs, suma, suma_valuta, cont_trezorerie, id_nota, operator)
    select v_docs + row_number() over (order by x.id_document), x.id_spatiu,
           case when x.tip = 'FV' then 'INC' else 'PLA' end,
           x.mod_plata,
           case when x.mod_plata = 'CASA' then 'CH' else 'OP' end || lpad(x.id_document::text, 8, '0'),
           x.data, x.id_partener, x.id_document, x.moneda, coalesce(cv.curs, 1),
           round(x.total_valuta * coalesce(cv.curs, 1), 2), x.total_valuta,
           case when x.mod_plata = 'CASA' then '5311'
                -- half of the foreign-currency suppliers are paid from the lei account (bank exchange)
                when x.tip = 'FC' and x.moneda <> 'RON' and x.id_document % 2 = 1 then '5121.01'
                when x.moneda = 'EUR' then '5124.01' when x.moneda = 'USD' then '5124.02'
                when x.id_partener % 3 = 0 then '5121.02' else '5121.01' end,
           v_docs + row_number() over (order by x.id_document),
           x.operator
    from (
        select d.*, d.data + floor(erp.rnd(s, 80, d.id_document) * 40)::int as data_plata,
               case when p.tip_persoana = 'F' and d.moneda = 'RON' and d.valoare + d.tva <= 5000 then 'CASA' else 'BANCA' end as mod_plata
        from erp.document d
        join erp.partener p on p.id_partener = d.id_partener
        where erp.rnd(s, 81, d.id_document) < 0.9 and d.valoare + d.tva > 0
    ) x0
    cross join lateral (select x0.id_document, x0.id_spatiu, x0.tip, x0.mod_plata, x0.data_plata as data, x0.id_partener,
                               x0.moneda, x0.total_valuta, x0.operator) x
    left join erp.curs_valutar cv on cv.data = x.data and cv.moneda = x.moneda
    where x.data <= v_end;

    select coalesce(max(id_document_financiar), v_docs) into v_fin from erp.document_financiar;

    -- Accounting notes ----------------------------------------------------------------------
    insert into erp.nota_contabila (id_nota, numar, data, jurnal, explicatie, id_partener, id_document, id_document_financiar,
                                    id_spatiu, operator, data_inregistrare)
    select d.id_document, d.id_document::text, d.data, case when d.tip = 'FV' then 'VZ' else 'CP' end,
           case when d.tip = 'FV' then 'Factura vanzare ' || coalesce(d.serie || ' ', '') || d.numar
                else 'Factura furnizor ' || d.numar end,
           d.id_partener, d.id_document, null, d.id_spatiu, d.operator,
           d.data + make_interval(hours => 8 + (d.id_document % 10)::int, mins => (d.id_document % 60)::int)
    from erp.document d
    union all
    select f.id_nota, f.id_nota::text, f.data, case when f.mod_plata = 'CASA' then 'CA' else 'BA' end,
           case when f.tip = 'INC' then 'Incasare ' else 'Plata ' end || f.numar,
           f.id_partener, null, f.id_document_financiar, f.id_spatiu, f.operator,
           f.data + make_interval(hours => 9 + (f.id_nota % 8)::int, mins => (f.id_nota % 60)::int)
    from erp.document_financiar f;

    -- Sale notes: revenue, output VAT and the cost of the goods sold, per invoice line.
    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, moneda, suma_valuta, curs,
                                          explicatie, id_partener, id_elem_document, tip_taxa, cod_taxa, cota_taxa, baza_taxa)
    select d.id_nota * 100 + (l.nr_linie - 1) * 3 + a.k, d.id_nota, (l.nr_linie - 1) * 3 + a.k,
           case a.k when 3 then '607' else '4111' end,
           case a.k when 1 then l.cont when 2 then '4427' else '371.01' end,
           case a.k when 1 then l.valoare when 2 then l.tva else round(l.valoare * 0.72, 2) end,
           case when a.k = 3 then 'RON' else d.moneda end,
           case a.k when 1 then l.valoare_valuta when 2 then l.tva_valuta else round(l.valoare * 0.72, 2) end,
           case when a.k = 3 then 1 else d.curs end,
           case a.k when 1 then pr.denumire when 2 then 'TVA colectata ' || l.cota_tva::int::text || '%'
                    else 'Descarcare gestiune ' || pr.denumire end,
           case when a.k < 3 then d.id_partener end, l.id_elem_document,
           case when a.k = 2 then '300' end, case when a.k = 2 then l.cod_taxa end,
           case when a.k = 2 then l.cota_tva end, case when a.k = 2 then l.valoare end
    from erp.document d
    join erp.document_linie l on l.id_document = d.id_document
    join erp.produs pr on pr.id_produs = l.id_produs
    cross join lateral (values (1), (2), (3)) a(k)
    where d.tip = 'FV'
      and (a.k = 1 or (a.k = 2 and l.tva <> 0) or (a.k = 3 and pr.tip = 'B'));

    -- Purchase notes: stock or expense, deductible VAT, and for goods bought in the EU the
    -- reverse-charge VAT (deductible and collected at once).
    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, moneda, suma_valuta, curs,
                                          explicatie, id_partener, id_elem_document, tip_taxa, cod_taxa, cota_taxa, baza_taxa)
    select d.id_nota * 100 + (l.nr_linie - 1) * 3 + a.k, d.id_nota, (l.nr_linie - 1) * 3 + a.k,
           case a.k when 1 then l.cont else '4426' end,
           case a.k when 3 then '4427' else '401' end,
           case a.k when 1 then l.valoare when 2 then l.tva else round(l.valoare * ti.cota / 100, 2) end,
           case when a.k = 3 then 'RON' else d.moneda end,
           case a.k when 1 then l.valoare_valuta when 2 then l.tva_valuta else round(l.valoare * ti.cota / 100, 2) end,
           case when a.k = 3 then 1 else d.curs end,
           case a.k when 1 then pr.denumire when 2 then 'TVA deductibila ' || l.cota_tva::int::text || '%'
                    else 'TVA taxare inversa ' || ti.cota::int::text || '%' end,
           d.id_partener, l.id_elem_document,
           case when a.k > 1 then '300' end,
           case a.k when 2 then l.cod_taxa when 3 then '300101' end,
           case a.k when 2 then l.cota_tva when 3 then ti.cota end,
           case when a.k > 1 then l.valoare end
    from erp.document d
    join erp.document_linie l on l.id_document = d.id_document
    join erp.produs pr on pr.id_produs = l.id_produs
    cross join lateral (select coalesce(saft.fnD406_VatRate('S', d.data), 19) as cota) ti
    cross join lateral (values (1), (2), (3)) a(k)
    where d.tip = 'FC'
      and (a.k = 1 or (a.k = 2 and l.tva <> 0) or (a.k = 3 and d.taxare_inversa));

    -- Settlements: the treasury article at the payment day's rate, then the exchange difference
    -- that brings the partner account back to the invoice's value.
    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, moneda, suma_valuta, curs,
                                          explicatie, id_partener)
    select f.id_nota * 100 + a.k, f.id_nota, a.k,
           case when f.tip = 'INC' then case a.k when 1 then f.cont_trezorerie when 2 then '4111' else '665' end
                else case a.k when 1 then '401' when 2 then '665' else '401' end end,
           case when f.tip = 'INC' then case a.k when 1 then '4111' when 2 then '765' else '4111' end
                else case a.k when 1 then f.cont_trezorerie when 2 then '401' else '765' end end,
           case a.k when 1 then f.suma else abs(f.suma - d.valoare - d.tva) end,
           case when a.k = 1 then f.moneda else 'RON' end,
           case when a.k = 1 then f.suma_valuta else abs(f.suma - d.valoare - d.tva) end,
           case when a.k = 1 then f.curs else 1 end,
           case when a.k = 1 then case when f.tip = 'INC' then 'Incasare factura ' else 'Plata factura ' end || coalesce(d.serie || ' ', '') || d.numar
                else 'Diferenta de curs valutar' end,
           f.id_partener
    from erp.document_financiar f
    join erp.document d on d.id_document = f.id_document
    cross join lateral (values (1), (2), (3)) a(k)
    where a.k = 1
       or (a.k = 2 and f.suma - d.valoare - d.tva > 0)
       or (a.k = 3 and f.suma - d.valoare - d.tva < 0);

    -- Monthly notes: payroll, depreciation, bank fees, petty cash, VAT settlement, and the
    -- payment of payroll and VAT on the 25th of the next month.
    v_next := v_fin;
    create temporary table gen_luna as
    select m as luna, (v_start + make_interval(months => m))::date as inceput,
           (v_start + make_interval(months => m + 1) - interval '1 day')::date as sfarsit,
           round((v_nemp * (5200 + 1800 * erp.rnd(s, 90, m)))::numeric, 0) as brut
    from generate_series(0, Months - 1) m;

    insert into erp.nota_contabila (id_nota, numar, data, jurnal, explicatie, id_spatiu, operator, data_inregistrare)
    select v_next + l.luna * 10 + k.k, 'NC' || (v_next + l.luna * 10 + k.k)::text,
           case when k.k in (6, 7) then l.sfarsit + 25 else l.sfarsit end,
           case when k.k in (3, 4, 6, 7) then 'BA' else 'OD' end,
           (array['Stat de salarii','Amortizare lunara','Comisioane bancare','Alimentare casierie','Regularizare TVA',
                  'Plata salarii si contributii','Plata TVA'])[k.k],
           1, 'ADMIN', l.sfarsit + interval '18 hours'
    from gen_luna l
    cross join generate_series(1, 7) k
    where k.k not in (6, 7) or l.sfarsit + 25 <= v_end;

    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, explicatie)
    select n.id_nota * 100 + a.nr, n.id_nota, a.nr, a.deb, a.cred, a.suma, a.expl
    from gen_luna l
    join erp.nota_contabila n on n.id_nota between v_next + l.luna * 10 + 1 and v_next + l.luna * 10 + 6
    cross join lateral (
        select b.cas, b.cass, round((l.brut - b.cas - b.cass) * 0.10, 0) as impozit, round(l.brut * 0.0225, 0) as cam
        from (select round(l.brut * 0.25, 0) as cas, round(l.brut * 0.10, 0) as cass) b) c
    cross join lateral (values
        (1, 1, '6411', '421', l.brut, 'Salarii brute'),
        (1, 2, '421', '4315', c.cas, 'CAS retinut'),
        (1, 3, '421', '4316', c.cass, 'CASS retinut'),
        (1, 4, '421', '444', c.impozit, 'Impozit pe salarii'),
        (1, 5, '646', '436', c.cam, 'Contributia asiguratorie pentru munca'),
        (2, 1, '6811', '2813', 4100.00, 'Amortizare echipamente'),
        (2, 2, '6811', '2814', 850.00, 'Amortizare mobilier'),
        (3, 1, '627', '5121.01', round((35 + 60 * erp.rnd(s, 91, l.luna))::numeric, 2), 'Comisioane BCR'),
        (3, 2, '627', '5121.02', round((20 + 40 * erp.rnd(s, 92, l.luna))::numeric, 2), 'Comisioane BT'),
        (4, 1, '581', '5121.01', 5000.00, 'Ridicare numerar'),
        (4, 2, '5311', '581', 5000.00, 'Depunere in casierie'),
        (6, 1, '421', '5121.01', l.brut - c.cas - c.cass - c.impozit, 'Plata salarii nete'),
        (6, 2, '4315', '5121.01', c.cas, 'Plata CAS'),
        (6, 3, '4316', '5121.01', c.cass, 'Plata CASS'),
        (6, 4, '444', '5121.01', c.impozit, 'Plata impozit salarii'),
        (6, 5, '436', '5121.01', c.cam, 'Plata CAM')
    ) a(k, nr, deb, cred, suma, expl)
    where n.id_nota = v_next + l.luna * 10 + a.k;

    -- VAT settlement of each month from that month's deductible and collected VAT.
    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, explicatie)
    select (v_next + t.luna * 10 + 5) * 100 + a.nr, v_next + t.luna * 10 + 5, a.nr, a.deb, a.cred, a.suma, a.expl
    from (
        select l.luna,
               coalesce(sum(nl.suma) filter (where nl.cont_credit = '4427'), 0) as colectata,
               coalesce(sum(nl.suma) filter (where nl.cont_debit = '4426'), 0) as deductibila
        from gen_luna l
        join erp.nota_contabila n on n.data between l.inceput and l.sfarsit
        join erp.nota_contabila_linie nl on nl.id_nota = n.id_nota
        group by l.luna
    ) t
    cross join lateral (values
        (1, '4427', '4426', least(t.colectata, t.deductibila), 'Compensare TVA'),
        (2, '4427', '4423', t.colectata - t.deductibila, 'TVA de plata'),
        (3, '4424', '4426', t.deductibila - t.colectata, 'TVA de recuperat')
    ) a(nr, deb, cred, suma, expl)
    where a.suma > 0;

    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, explicatie)
    select n.id_nota * 100 + 1, n.id_nota, 1, '4423', '5121.01', v.suma, 'Plata TVA'
    from gen_luna l
    join erp.nota_contabila n on n.id_nota = v_next + l.luna * 10 + 7
    join erp.nota_contabila_linie v on v.id_nota = v_next + l.luna * 10 + 5 and v.cont_credit = '4423';

    -- Year end: revenue and expense accounts are closed into 121 on 31 December.
    insert into erp.nota_contabila (id_nota, numar, data, jurnal, explicatie, id_spatiu, operator, data_inregistrare)
    select v_next + l.luna * 10 + 8, 'NC' || (v_next + l.luna * 10 + 8)::text, l.sfarsit, 'OD',
           'Inchidere conturi de venituri si cheltuieli', 1, 'ADMIN', l.sfarsit + interval '20 hours'
    from gen_luna l where extract(month from l.sfarsit) = 12;

    insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, explicatie)
    select y.id_nota * 100 + row_number() over (partition by y.id_nota order by y.cont), y.id_nota,
           row_number() over (partition by y.id_nota order by y.cont),
           case when y.sold > 0 then '121' else y.cont end,
           case when y.sold > 0 then y.cont else '121' end,
           abs(y.sold), 'Inchidere cont ' || y.cont
    from (
        select n0.id_nota, m.cont, sum(m.d - m.c) as sold
        from erp.nota_contabila n0
        join erp.nota_contabila n on n.data between date_trunc('year', n0.data)::date and n0.data and n.id_nota <> n0.id_nota
        join erp.nota_contabila_linie nl on nl.id_nota = n.id_nota
        cross join lateral (values (nl.cont_debit, nl.suma, 0::numeric), (nl.cont_credit, 0::numeric, nl.suma)) m(cont, d, c)
        where n0.jurnal = 'OD' and n0.explicatie like 'Inchidere%' and left(m.cont, 1) in ('6', '7')
        group by n0.id_nota, m.cont
    ) y
    where y.sold <> 0;

    -- Opening balances, balanced through retained earnings.
    insert into erp.sold_initial (id_sold, data, cont, id_partener, debit, credit)
    select row_number() over (order by o.cont, o.id_partener), v_start, o.cont, o.id_partener, o.debit, o.credit
    from (
        select '4111' as cont, id_partener, round((300 + 15000 * erp.rnd(s, 100, id_partener))::numeric, 2) as debit, 0::numeric as credit
        from erp.partener where is_client and erp.rnd(s, 101, id_partener) < 0.4
        union all
        select '401', id_partener, 0, round((500 + 25000 * erp.rnd(s, 100, id_partener))::numeric, 2)
        from erp.partener where is_furnizor and erp.rnd(s, 101, id_partener) < 0.5
        union all
        select c, null, d, cr from (values
            ('2131', 250000.00, 0.00), ('2133', 180000.00, 0.00), ('214', 42000.00, 0.00),
            ('2813', 0.00, 96000.00), ('2814', 0.00, 14500.00),
            ('5121.01', 185000.00, 0.00), ('5121.02', 64000.00, 0.00), ('5124.01', 49700.00, 0.00),
            ('5124.02', 9100.00, 0.00), ('5311', 3200.00, 0.00), ('1012', 0.00, 200000.00), ('1061', 0.00, 40000.00)
        ) f(c, d, cr)
        union all
        -- enough stock for the goods the period sells
        select '371.01', null, round(v_s * 3 * 0.6 * 12 * 700 * 0.72 / 2, 2), 0
    ) o;

    insert into erp.sold_initial (id_sold, data, cont, id_partener, debit, credit)
    select (select max(id_sold) + 1 from erp.sold_initial), v_start, '1171', null,
           greatest(sum(credit) - sum(debit), 0), greatest(sum(debit) - sum(credit), 0)
    from erp.sold_initial;

    drop table gen_partener, gen_luna;
    analyze erp.nota_contabila;
    analyze erp.nota_contabila_linie;
    analyze erp.document;
    analyze erp.document_linie;
    analyze erp.document_financiar;
    analyze erp.partener;
end
$proc$;
