-- One rule for a valid registration, the same as the form's and the officer's import: beside the
-- lengths and the forms the store keeps, the form's own content rules. Required fields (names,
-- birthday, sex, home address, city, state, ZIP and telephone); names and cities of letters (any
-- script, with their marks), spaces, apostrophes, hyphens and periods; no semicolon in the free
-- texts; a state of the list; a sex of M or F; years of digits; a birthday of MM/DD/YYYY between
-- 1900 and today; an organisation given whole or not at all. Each fault in the form's own words,
-- one a column, in the columns' order; a station's save (candidate_save) is refused on any.
-- Rows stored before this rule stay, and load; candidate-db list --invalid lists them.
--
-- Run as the table's owner, in one transaction: psql -1 -f 005_registration_rule.sql

CREATE OR REPLACE FUNCTION candidate_row_faults(p_row text[]) RETURNS text[]
    LANGUAGE plpgsql STABLE
    AS $body$
DECLARE
  v_names text[] := ARRAY['ss_no','first_name','last_name','birth_date','sex','h_addr1','h_city','h_st','h_zip','h_phone','f_phone','o_phone','race','o_name','o_addr1','o_city','o_st','o_zip','cur_pos','juris','ty_org','stat','cur_years','email'];
  v_longest integer[] := ARRAY[11,20,20,10,1,25,21,255,10,12,12,12,255,35,25,21,255,10,255,255,255,255,2,35];
  v_codes text[] := ARRAY['000','080','081','083','090','101','102','103','104','105','106','107','108','109','110','111','112','113','114','115','116','117','118','119','120','121','122','123','124','125','126','127','128','130','131','132','133','134','135','136','137','138','139','140','141','142','143','144','145','146','147','148','149','150','151','152','153','154','155','156','157','158','159','160','161','162','163','164','165','166','167','168','169','170','171','172','173','174','175','176','177','178','179','180','181','182','183','184','185','186','187','188','189','190','191','192','193','194','195','196','197','198','199','200','201','202','203','204','205','206','207','208','209','210','211','212','213','214','215','216','217','218','219','220','221','222','223','224','225','226','227','228','229','230','231','232','233','234','235','236','237','238','239','240','241','242','243','244','245','246','247','248','249','250','251','252','253','254','255','256','257','362','384','385','386','387','388','389','390','391','392','393','394','395','396','501','502','503','505','506','507','508','510','511','512','513','514','515','516','517','518','519','520','521','522','523','524','525','526','527','528','529','530','531','532','533','534','535','536','537','538','539','540','541','542','543','544','545','546','547','548','549','550','551','552','553','554','555','556','557','558','559','560','561','562','563','564','565','566','567','568','569','570','571','572','573','574','575','576','577','578','579','580','581','582','583','584','585','586','587','588','589','590','591','592','593','594','595','597','598','599','600','601','602','603','604','605','606','607','608','609','610','611','612','614','615','616','617'];
  v_states text[] := ARRAY['AA','AE','AK','AL','AP','AR','AS','AZ','CA','CM','CO','CT','DC','DE','FL','GA','GU','HI','IA','ID','IL','IN','KS','KY','LA','MA','MD','ME','MI','MN','MO','MP','MS','MT','NC','ND','NE','NH','NJ','NM','NV','NY','OH','OK','OR','PA','PP','PR','RI','SC','SD','TN','TT','TX','UT','VA','VI','VT','WA','WI','WV','WY'];
  -- The entries of the lists whose position is stored: race, juris, ty_org, stat.
  v_entries integer[] := ARRAY[6, 10, 5, 5];
  v_lists integer[] := ARRAY[13, 20, 21, 22];
  -- What QString::trimmed() takes for a blank.
  v_blank text := '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]';
  -- What a name or a city takes: the letters and marks of every script (as the form's toolkit
  -- classes them), space, apostrophes, hyphen and period.
  v_name_class text := '^[ ''\u2019.'
      || '\u0041-\u005a\u0061-\u007a\u00aa\u00b5\u00ba\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u02c1\u02c6-\u02d1'
      || '\u02e0-\u02e4\u02ec\u02ee\u0300-\u0374\u0376-\u0377\u037a-\u037d\u037f\u0386\u0388-\u038a\u038c'
      || '\u038e-\u03a1\u03a3-\u03f5\u03f7-\u0481\u0483-\u052f\u0531-\u0556\u0559\u0560-\u0588\u0591-\u05bd'
      || '\u05bf\u05c1-\u05c2\u05c4-\u05c5\u05c7\u05d0-\u05ea\u05ef-\u05f2\u0610-\u061a\u0620-\u065f'
      || '\u066e-\u06d3\u06d5-\u06dc\u06df-\u06e8\u06ea-\u06ef\u06fa-\u06fc\u06ff\u0710-\u074a\u074d-\u07b1'
      || '\u07ca-\u07f5\u07fa\u07fd\u0800-\u082d\u0840-\u085b\u0860-\u086a\u0870-\u0887\u0889-\u088e'
      || '\u0898-\u08e1\u08e3-\u0963\u0971-\u0983\u0985-\u098c\u098f-\u0990\u0993-\u09a8\u09aa-\u09b0\u09b2'
      || '\u09b6-\u09b9\u09bc-\u09c4\u09c7-\u09c8\u09cb-\u09ce\u09d7\u09dc-\u09dd\u09df-\u09e3\u09f0-\u09f1'
      || '\u09fc\u09fe\u0a01-\u0a03\u0a05-\u0a0a\u0a0f-\u0a10\u0a13-\u0a28\u0a2a-\u0a30\u0a32-\u0a33'
      || '\u0a35-\u0a36\u0a38-\u0a39\u0a3c\u0a3e-\u0a42\u0a47-\u0a48\u0a4b-\u0a4d\u0a51\u0a59-\u0a5c\u0a5e'
      || '\u0a70-\u0a75\u0a81-\u0a83\u0a85-\u0a8d\u0a8f-\u0a91\u0a93-\u0aa8\u0aaa-\u0ab0\u0ab2-\u0ab3'
      || '\u0ab5-\u0ab9\u0abc-\u0ac5\u0ac7-\u0ac9\u0acb-\u0acd\u0ad0\u0ae0-\u0ae3\u0af9-\u0aff\u0b01-\u0b03'
      || '\u0b05-\u0b0c\u0b0f-\u0b10\u0b13-\u0b28\u0b2a-\u0b30\u0b32-\u0b33\u0b35-\u0b39\u0b3c-\u0b44'
      || '\u0b47-\u0b48\u0b4b-\u0b4d\u0b55-\u0b57\u0b5c-\u0b5d\u0b5f-\u0b63\u0b71\u0b82-\u0b83\u0b85-\u0b8a'
      || '\u0b8e-\u0b90\u0b92-\u0b95\u0b99-\u0b9a\u0b9c\u0b9e-\u0b9f\u0ba3-\u0ba4\u0ba8-\u0baa\u0bae-\u0bb9'
      || '\u0bbe-\u0bc2\u0bc6-\u0bc8\u0bca-\u0bcd\u0bd0\u0bd7\u0c00-\u0c0c\u0c0e-\u0c10\u0c12-\u0c28'
      || '\u0c2a-\u0c39\u0c3c-\u0c44\u0c46-\u0c48\u0c4a-\u0c4d\u0c55-\u0c56\u0c58-\u0c5a\u0c5d\u0c60-\u0c63'
      || '\u0c80-\u0c83\u0c85-\u0c8c\u0c8e-\u0c90\u0c92-\u0ca8\u0caa-\u0cb3\u0cb5-\u0cb9\u0cbc-\u0cc4'
      || '\u0cc6-\u0cc8\u0cca-\u0ccd\u0cd5-\u0cd6\u0cdd-\u0cde\u0ce0-\u0ce3\u0cf1-\u0cf2\u0d00-\u0d0c'
      || '\u0d0e-\u0d10\u0d12-\u0d44\u0d46-\u0d48\u0d4a-\u0d4e\u0d54-\u0d57\u0d5f-\u0d63\u0d7a-\u0d7f'
      || '\u0d81-\u0d83\u0d85-\u0d96\u0d9a-\u0db1\u0db3-\u0dbb\u0dbd\u0dc0-\u0dc6\u0dca\u0dcf-\u0dd4\u0dd6'
      || '\u0dd8-\u0ddf\u0df2-\u0df3\u0e01-\u0e3a\u0e40-\u0e4e\u0e81-\u0e82\u0e84\u0e86-\u0e8a\u0e8c-\u0ea3'
      || '\u0ea5\u0ea7-\u0ebd\u0ec0-\u0ec4\u0ec6\u0ec8-\u0ecd\u0edc-\u0edf\u0f00\u0f18-\u0f19\u0f35\u0f37'
      || '\u0f39\u0f3e-\u0f47\u0f49-\u0f6c\u0f71-\u0f84\u0f86-\u0f97\u0f99-\u0fbc\u0fc6\u1000-\u103f'
      || '\u1050-\u108f\u109a-\u109d\u10a0-\u10c5\u10c7\u10cd\u10d0-\u10fa\u10fc-\u1248\u124a-\u124d'
      || '\u1250-\u1256\u1258\u125a-\u125d\u1260-\u1288\u128a-\u128d\u1290-\u12b0\u12b2-\u12b5\u12b8-\u12be'
      || '\u12c0\u12c2-\u12c5\u12c8-\u12d6\u12d8-\u1310\u1312-\u1315\u1318-\u135a\u135d-\u135f\u1380-\u138f'
      || '\u13a0-\u13f5\u13f8-\u13fd\u1401-\u166c\u166f-\u167f\u1681-\u169a\u16a0-\u16ea\u16f1-\u16f8'
      || '\u1700-\u1715\u171f-\u1734\u1740-\u1753\u1760-\u176c\u176e-\u1770\u1772-\u1773\u1780-\u17d3\u17d7'
      || '\u17dc-\u17dd\u180b-\u180d\u180f\u1820-\u1878\u1880-\u18aa\u18b0-\u18f5\u1900-\u191e\u1920-\u192b'
      || '\u1930-\u193b\u1950-\u196d\u1970-\u1974\u1980-\u19ab\u19b0-\u19c9\u1a00-\u1a1b\u1a20-\u1a5e'
      || '\u1a60-\u1a7c\u1a7f\u1aa7\u1ab0-\u1ace\u1b00-\u1b4c\u1b6b-\u1b73\u1b80-\u1baf\u1bba-\u1bf3'
      || '\u1c00-\u1c37\u1c4d-\u1c4f\u1c5a-\u1c7d\u1c80-\u1c88\u1c90-\u1cba\u1cbd-\u1cbf\u1cd0-\u1cd2'
      || '\u1cd4-\u1cfa\u1d00-\u1f15\u1f18-\u1f1d\u1f20-\u1f45\u1f48-\u1f4d\u1f50-\u1f57\u1f59\u1f5b\u1f5d'
      || '\u1f5f-\u1f7d\u1f80-\u1fb4\u1fb6-\u1fbc\u1fbe\u1fc2-\u1fc4\u1fc6-\u1fcc\u1fd0-\u1fd3\u1fd6-\u1fdb'
      || '\u1fe0-\u1fec\u1ff2-\u1ff4\u1ff6-\u1ffc\u2071\u207f\u2090-\u209c\u20d0-\u20f0\u2102\u2107'
      || '\u210a-\u2113\u2115\u2119-\u211d\u2124\u2126\u2128\u212a-\u212d\u212f-\u2139\u213c-\u213f'
      || '\u2145-\u2149\u214e\u2183-\u2184\u2c00-\u2ce4\u2ceb-\u2cf3\u2d00-\u2d25\u2d27\u2d2d\u2d30-\u2d67'
      || '\u2d6f\u2d7f-\u2d96\u2da0-\u2da6\u2da8-\u2dae\u2db0-\u2db6\u2db8-\u2dbe\u2dc0-\u2dc6\u2dc8-\u2dce'
      || '\u2dd0-\u2dd6\u2dd8-\u2dde\u2de0-\u2dff\u2e2f\u3005-\u3006\u302a-\u302f\u3031-\u3035\u303b-\u303c'
      || '\u3041-\u3096\u3099-\u309a\u309d-\u309f\u30a1-\u30fa\u30fc-\u30ff\u3105-\u312f\u3131-\u318e'
      || '\u31a0-\u31bf\u31f0-\u31ff\u3400-\u4dbf\u4e00-\ua48c\ua4d0-\ua4fd\ua500-\ua60c\ua610-\ua61f'
      || '\ua62a-\ua62b\ua640-\ua672\ua674-\ua67d\ua67f-\ua6e5\ua6f0-\ua6f1\ua717-\ua71f\ua722-\ua788'
      || '\ua78b-\ua7ca\ua7d0-\ua7d1\ua7d3\ua7d5-\ua7d9\ua7f2-\ua827\ua82c\ua840-\ua873\ua880-\ua8c5'
      || '\ua8e0-\ua8f7\ua8fb\ua8fd-\ua8ff\ua90a-\ua92d\ua930-\ua953\ua960-\ua97c\ua980-\ua9c0\ua9cf'
      || '\ua9e0-\ua9ef\ua9fa-\ua9fe\uaa00-\uaa36\uaa40-\uaa4d\uaa60-\uaa76\uaa7a-\uaac2\uaadb-\uaadd'
      || '\uaae0-\uaaef\uaaf2-\uaaf6\uab01-\uab06\uab09-\uab0e\uab11-\uab16\uab20-\uab26\uab28-\uab2e'
      || '\uab30-\uab5a\uab5c-\uab69\uab70-\uabea\uabec-\uabed\uac00-\ud7a3\ud7b0-\ud7c6\ud7cb-\ud7fb'
      || '\uf900-\ufa6d\ufa70-\ufad9\ufb00-\ufb06\ufb13-\ufb17\ufb1d-\ufb28\ufb2a-\ufb36\ufb38-\ufb3c\ufb3e'
      || '\ufb40-\ufb41\ufb43-\ufb44\ufb46-\ufbb1\ufbd3-\ufd3d\ufd50-\ufd8f\ufd92-\ufdc7\ufdf0-\ufdfb'
      || '\ufe00-\ufe0f\ufe20-\ufe2f\ufe70-\ufe74\ufe76-\ufefc\uff21-\uff3a\uff41-\uff5a\uff66-\uffbe'
      || '\uffc2-\uffc7\uffca-\uffcf\uffd2-\uffd7\uffda-\uffdc\U00010000-\U0001000b\U0001000d-\U00010026'
      || '\U00010028-\U0001003a\U0001003c-\U0001003d\U0001003f-\U0001004d\U00010050-\U0001005d'
      || '\U00010080-\U000100fa\U000101fd\U00010280-\U0001029c\U000102a0-\U000102d0\U000102e0'
      || '\U00010300-\U0001031f\U0001032d-\U00010340\U00010342-\U00010349\U00010350-\U0001037a'
      || '\U00010380-\U0001039d\U000103a0-\U000103c3\U000103c8-\U000103cf\U00010400-\U0001049d'
      || '\U000104b0-\U000104d3\U000104d8-\U000104fb\U00010500-\U00010527\U00010530-\U00010563'
      || '\U00010570-\U0001057a\U0001057c-\U0001058a\U0001058c-\U00010592\U00010594-\U00010595'
      || '\U00010597-\U000105a1\U000105a3-\U000105b1\U000105b3-\U000105b9\U000105bb-\U000105bc'
      || '\U00010600-\U00010736\U00010740-\U00010755\U00010760-\U00010767\U00010780-\U00010785'
      || '\U00010787-\U000107b0\U000107b2-\U000107ba\U00010800-\U00010805\U00010808\U0001080a-\U00010835'
      || '\U00010837-\U00010838\U0001083c\U0001083f-\U00010855\U00010860-\U00010876\U00010880-\U0001089e'
      || '\U000108e0-\U000108f2\U000108f4-\U000108f5\U00010900-\U00010915\U00010920-\U00010939'
      || '\U00010980-\U000109b7\U000109be-\U000109bf\U00010a00-\U00010a03\U00010a05-\U00010a06'
      || '\U00010a0c-\U00010a13\U00010a15-\U00010a17\U00010a19-\U00010a35\U00010a38-\U00010a3a\U00010a3f'
      || '\U00010a60-\U00010a7c\U00010a80-\U00010a9c\U00010ac0-\U00010ac7\U00010ac9-\U00010ae6'
      || '\U00010b00-\U00010b35\U00010b40-\U00010b55\U00010b60-\U00010b72\U00010b80-\U00010b91'
      || '\U00010c00-\U00010c48\U00010c80-\U00010cb2\U00010cc0-\U00010cf2\U00010d00-\U00010d27'
      || '\U00010e80-\U00010ea9\U00010eab-\U00010eac\U00010eb0-\U00010eb1\U00010f00-\U00010f1c\U00010f27'
      || '\U00010f30-\U00010f50\U00010f70-\U00010f85\U00010fb0-\U00010fc4\U00010fe0-\U00010ff6'
      || '\U00011000-\U00011046\U00011070-\U00011075\U0001107f-\U000110ba\U000110c2\U000110d0-\U000110e8'
      || '\U00011100-\U00011134\U00011144-\U00011147\U00011150-\U00011173\U00011176\U00011180-\U000111c4'
      || '\U000111c9-\U000111cc\U000111ce-\U000111cf\U000111da\U000111dc\U00011200-\U00011211'
      || '\U00011213-\U00011237\U0001123e\U00011280-\U00011286\U00011288\U0001128a-\U0001128d'
      || '\U0001128f-\U0001129d\U0001129f-\U000112a8\U000112b0-\U000112ea\U00011300-\U00011303'
      || '\U00011305-\U0001130c\U0001130f-\U00011310\U00011313-\U00011328\U0001132a-\U00011330'
      || '\U00011332-\U00011333\U00011335-\U00011339\U0001133b-\U00011344\U00011347-\U00011348'
      || '\U0001134b-\U0001134d\U00011350\U00011357\U0001135d-\U00011363\U00011366-\U0001136c'
      || '\U00011370-\U00011374\U00011400-\U0001144a\U0001145e-\U00011461\U00011480-\U000114c5\U000114c7'
      || '\U00011580-\U000115b5\U000115b8-\U000115c0\U000115d8-\U000115dd\U00011600-\U00011640\U00011644'
      || '\U00011680-\U000116b8\U00011700-\U0001171a\U0001171d-\U0001172b\U00011740-\U00011746'
      || '\U00011800-\U0001183a\U000118a0-\U000118df\U000118ff-\U00011906\U00011909\U0001190c-\U00011913'
      || '\U00011915-\U00011916\U00011918-\U00011935\U00011937-\U00011938\U0001193b-\U00011943'
      || '\U000119a0-\U000119a7\U000119aa-\U000119d7\U000119da-\U000119e1\U000119e3-\U000119e4'
      || '\U00011a00-\U00011a3e\U00011a47\U00011a50-\U00011a99\U00011a9d\U00011ab0-\U00011af8'
      || '\U00011c00-\U00011c08\U00011c0a-\U00011c36\U00011c38-\U00011c40\U00011c72-\U00011c8f'
      || '\U00011c92-\U00011ca7\U00011ca9-\U00011cb6\U00011d00-\U00011d06\U00011d08-\U00011d09'
      || '\U00011d0b-\U00011d36\U00011d3a\U00011d3c-\U00011d3d\U00011d3f-\U00011d47\U00011d60-\U00011d65'
      || '\U00011d67-\U00011d68\U00011d6a-\U00011d8e\U00011d90-\U00011d91\U00011d93-\U00011d98'
      || '\U00011ee0-\U00011ef6\U00011fb0\U00012000-\U00012399\U00012480-\U00012543\U00012f90-\U00012ff0'
      || '\U00013000-\U0001342e\U00014400-\U00014646\U00016800-\U00016a38\U00016a40-\U00016a5e'
      || '\U00016a70-\U00016abe\U00016ad0-\U00016aed\U00016af0-\U00016af4\U00016b00-\U00016b36'
      || '\U00016b40-\U00016b43\U00016b63-\U00016b77\U00016b7d-\U00016b8f\U00016e40-\U00016e7f'
      || '\U00016f00-\U00016f4a\U00016f4f-\U00016f87\U00016f8f-\U00016f9f\U00016fe0-\U00016fe1'
      || '\U00016fe3-\U00016fe4\U00016ff0-\U00016ff1\U00017000-\U000187f7\U00018800-\U00018cd5'
      || '\U00018d00-\U00018d08\U0001aff0-\U0001aff3\U0001aff5-\U0001affb\U0001affd-\U0001affe'
      || '\U0001b000-\U0001b122\U0001b150-\U0001b152\U0001b164-\U0001b167\U0001b170-\U0001b2fb'
      || '\U0001bc00-\U0001bc6a\U0001bc70-\U0001bc7c\U0001bc80-\U0001bc88\U0001bc90-\U0001bc99'
      || '\U0001bc9d-\U0001bc9e\U0001cf00-\U0001cf2d\U0001cf30-\U0001cf46\U0001d165-\U0001d169'
      || '\U0001d16d-\U0001d172\U0001d17b-\U0001d182\U0001d185-\U0001d18b\U0001d1aa-\U0001d1ad'
      || '\U0001d242-\U0001d244\U0001d400-\U0001d454\U0001d456-\U0001d49c\U0001d49e-\U0001d49f\U0001d4a2'
      || '\U0001d4a5-\U0001d4a6\U0001d4a9-\U0001d4ac\U0001d4ae-\U0001d4b9\U0001d4bb\U0001d4bd-\U0001d4c3'
      || '\U0001d4c5-\U0001d505\U0001d507-\U0001d50a\U0001d50d-\U0001d514\U0001d516-\U0001d51c'
      || '\U0001d51e-\U0001d539\U0001d53b-\U0001d53e\U0001d540-\U0001d544\U0001d546\U0001d54a-\U0001d550'
      || '\U0001d552-\U0001d6a5\U0001d6a8-\U0001d6c0\U0001d6c2-\U0001d6da\U0001d6dc-\U0001d6fa'
      || '\U0001d6fc-\U0001d714\U0001d716-\U0001d734\U0001d736-\U0001d74e\U0001d750-\U0001d76e'
      || '\U0001d770-\U0001d788\U0001d78a-\U0001d7a8\U0001d7aa-\U0001d7c2\U0001d7c4-\U0001d7cb'
      || '\U0001da00-\U0001da36\U0001da3b-\U0001da6c\U0001da75\U0001da84\U0001da9b-\U0001da9f'
      || '\U0001daa1-\U0001daaf\U0001df00-\U0001df1e\U0001e000-\U0001e006\U0001e008-\U0001e018'
      || '\U0001e01b-\U0001e021\U0001e023-\U0001e024\U0001e026-\U0001e02a\U0001e100-\U0001e12c'
      || '\U0001e130-\U0001e13d\U0001e14e\U0001e290-\U0001e2ae\U0001e2c0-\U0001e2ef\U0001e7e0-\U0001e7e6'
      || '\U0001e7e8-\U0001e7eb\U0001e7ed-\U0001e7ee\U0001e7f0-\U0001e7fe\U0001e800-\U0001e8c4'
      || '\U0001e8d0-\U0001e8d6\U0001e900-\U0001e94b\U0001ee00-\U0001ee03\U0001ee05-\U0001ee1f'
      || '\U0001ee21-\U0001ee22\U0001ee24\U0001ee27\U0001ee29-\U0001ee32\U0001ee34-\U0001ee37\U0001ee39'
      || '\U0001ee3b\U0001ee42\U0001ee47\U0001ee49\U0001ee4b\U0001ee4d-\U0001ee4f\U0001ee51-\U0001ee52'
      || '\U0001ee54\U0001ee57\U0001ee59\U0001ee5b\U0001ee5d\U0001ee5f\U0001ee61-\U0001ee62\U0001ee64'
      || '\U0001ee67-\U0001ee6a\U0001ee6c-\U0001ee72\U0001ee74-\U0001ee77\U0001ee79-\U0001ee7c\U0001ee7e'
      || '\U0001ee80-\U0001ee89\U0001ee8b-\U0001ee9b\U0001eea1-\U0001eea3\U0001eea5-\U0001eea9'
      || '\U0001eeab-\U0001eebb\U00020000-\U0002a6df\U0002a700-\U0002b738\U0002b740-\U0002b81d'
      || '\U0002b820-\U0002cea1\U0002ceb0-\U0002ebe0\U0002f800-\U0002fa1d\U00030000-\U0003134a'
      || '\U000e0100-\U000e01ef'
      || '-]*$';
  v_semicolons text := 'Please remove any semi-colons in the login information; they are invalid !';
  v_faults text[] := '{}';
  v_form text[] := pg_catalog.array_fill(NULL::text, ARRAY[24]);
  v_row text[];
  v_value text;
  v_text text;
  v_parts text[];
  v_month integer;
  v_day integer;
  v_year integer;
  v_i integer;
  v_zip text;
  v_state text;
  v_name_given boolean;
  v_zip_given boolean;
  v_address_complete boolean;
  v_anything boolean;
  v_at integer;
  v_date_unlaid boolean := false;
BEGIN
  IF pg_catalog.cardinality(p_row) IS DISTINCT FROM 24 THEN
    RETURN ARRAY['a row holds the 24 values of tblCandidate'];
  END IF;
  FOR v_i IN 1 .. 24 LOOP
    v_value := p_row[v_i];
    IF v_value IS NOT NULL
       AND pg_catalog.length(v_value)
           + pg_catalog.length(pg_catalog.regexp_replace(v_value, '[^\U00010000-\U0010FFFF]', '', 'g'))
           > v_longest[v_i] THEN
      v_faults := v_faults || pg_catalog.format('%s: longer than %s character%s', v_names[v_i], v_longest[v_i],
                                                CASE WHEN v_longest[v_i] = 1 THEN '' ELSE 's' END);
    END IF;
  END LOOP;
  IF pg_catalog.cardinality(v_faults) > 0 THEN
    RETURN v_faults;
  END IF;
  -- A NULL reads as an empty text, as the form's load reads it.
  v_row := ARRAY(SELECT coalesce(p_row[i], '') FROM pg_catalog.generate_series(1, 24) i);

  -- --- The form's content rules, each field's first fault ---------------------------------------

  -- Required texts, then semicolons, then the characters a name or a city takes.
  IF pg_catalog.btrim(v_row[2], ' ') = '' THEN v_form[2] := 'Please enter your first name.'; END IF;
  IF pg_catalog.btrim(v_row[3], ' ') = '' THEN v_form[3] := 'Please enter your last name.'; END IF;
  IF pg_catalog.btrim(v_row[6], ' ') = '' THEN v_form[6] := 'Please enter your home street address.'; END IF;
  IF pg_catalog.btrim(v_row[7], ' ') = '' THEN v_form[7] := 'Please enter your home city location.'; END IF;

  -- The birthday: the masked field's text, month/day/year of digits, a real date of 1900 to 2099,
  -- not after today.
  v_text := pg_catalog.btrim(CASE WHEN v_row[4] = '' THEN '##/##/####' ELSE v_row[4] END, ' ');
  IF v_text = '##/##/####' THEN
    v_form[4] := 'Please enter your birthday (mm/dd/yyyy).';
  ELSIF v_text !~ '^[0-9]{2}[^\U00010000-\U0010FFFF][0-9]{2}[^\U00010000-\U0010FFFF][0-9]{4}$' THEN
    v_form[4] := 'Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).';
  ELSE
    v_month := pg_catalog.substr(v_text, 1, 2)::integer;
    v_day := pg_catalog.substr(v_text, 4, 2)::integer;
    v_year := pg_catalog.substr(v_text, 7, 4)::integer;
    IF v_month < 1 OR v_month > 12 OR v_day < 1
       OR v_day > (CASE WHEN v_month = 2 AND (v_year % 4 = 0 AND v_year % 100 <> 0 OR v_year % 400 = 0) THEN 29
                        ELSE (ARRAY[31,28,31,30,31,30,31,31,30,31,30,31])[v_month] END) THEN
      v_form[4] := 'Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).';
    ELSIF v_year < 1900 OR v_year > 2099 THEN
      v_form[4] := 'Invalid birthday. Only birthdays in the 20th and 21st centuries are acceptable. '
                   'Please re-enter your birthday (mm/dd/yyyy).';
    ELSIF pg_catalog.make_date(v_year, v_month, v_day) > CURRENT_DATE THEN
      v_form[4] := 'Invalid birthday. Please re-enter your birthday (mm/dd/yyyy).';
    ELSIF pg_catalog.substr(v_text, 3, 1) <> '/' OR pg_catalog.substr(v_text, 6, 1) <> '/' THEN
      -- The form passes it; the store keeps the mask's own slashes.
      v_date_unlaid := true;
    END IF;
  END IF;

  -- The home telephone: blank is missing, else three, three and four digits.
  v_text := pg_catalog.btrim(CASE WHEN v_row[10] = '' THEN '### ###-####' ELSE v_row[10] END, ' ');
  IF v_text = '### ###-####' THEN
    v_form[10] := 'Please enter your home phone number.';
  ELSIF v_text !~ '^[0-9]{3}[^\U00010000-\U0010FFFF][0-9]{3}[^\U00010000-\U0010FFFF][0-9]{4}$' THEN
    v_form[10] := 'Invalid home phone number. Please re-enter phone number, including area code.';
  END IF;

  -- The home state: chosen from the list.
  v_text := pg_catalog.btrim(v_row[8], ' ');
  IF v_text = '' THEN
    v_form[8] := 'Please select your home state.';
  ELSIF NOT (v_text = ANY (v_states)) THEN
    v_form[8] := 'Invalid home state. Please re-enter home state.';
  END IF;

  -- The home ZIP, laid out for the mask as the load does it.
  v_text := pg_catalog.btrim(candidate_zip_for_mask(v_row[9], v_blank), ' ');
  IF v_text = '#####-####' THEN
    v_form[9] := 'Please enter your home ZIP code (5-digit or ZIP+4).';
  ELSIF NOT candidate_zip_valid(v_text) THEN
    v_form[9] := 'Invalid home ZIP code. Please re-enter ZIP code (5-digit or ZIP+4).';
  END IF;

  -- The sex, M or F in either case.
  v_text := pg_catalog.btrim(v_row[5], ' ');
  IF v_text = '' THEN
    v_form[5] := 'Please enter ''m'' for male, or ''f'' for female.';
  ELSIF NOT (v_text = ANY (ARRAY['M', 'F', 'm', 'f'])) THEN
    v_form[5] := 'Invalid value entered. Please enter ''m'' for male, or ''f'' for female.';
  END IF;

  -- The fax and the work telephone: blank (a text of one character or less loads as blank), "-",
  -- or three, three and four digits.
  FOREACH v_i IN ARRAY ARRAY[11, 12] LOOP
    v_text := CASE WHEN candidate_utf16_length(pg_catalog.regexp_replace(v_row[v_i], '^' || v_blank || '+|'
                                                                           || v_blank || '+$', '', 'g')) > 1
                   THEN pg_catalog.btrim(v_row[v_i], ' ') ELSE '### ###-####' END;
    IF v_text <> '-' AND v_text <> '### ###-####'
       AND v_text !~ '^[0-9]{3}[^\U00010000-\U0010FFFF][0-9]{3}[^\U00010000-\U0010FFFF][0-9]{4}$' THEN
      v_form[v_i] := CASE WHEN v_i = 11 THEN 'Invalid fax number. Please re-enter number, including area code, or '
                                             'leave blank.'
                          ELSE 'Invalid work phone number. Please re-enter number, including area code, or leave '
                               'blank.' END;
    END IF;
  END LOOP;

  -- The organisation: whole or not at all, then its ZIP and its state.
  v_zip := pg_catalog.btrim(candidate_zip_for_mask(v_row[18], v_blank), ' ');
  v_state := pg_catalog.btrim(v_row[17], ' ');
  v_name_given := pg_catalog.btrim(v_row[14], ' ') <> '';
  v_zip_given := v_zip <> '-' AND v_zip <> '#####-####';
  v_address_complete := pg_catalog.btrim(v_row[15], ' ') <> '' AND pg_catalog.btrim(v_row[16], ' ') <> ''
                        AND v_state <> '' AND v_zip_given;
  v_anything := v_name_given OR pg_catalog.btrim(v_row[15], ' ') <> '' OR pg_catalog.btrim(v_row[16], ' ') <> ''
                OR v_state <> '' OR v_zip_given OR pg_catalog.btrim(v_row[23], ' ') <> ''
                -- A list answered: a position past "No Response", or a position code but 000.
                OR EXISTS (SELECT 1 FROM pg_catalog.unnest(ARRAY[20, 21, 22]) l(c)
                           WHERE v_row[l.c] ~ '^[1-9][0-9]{0,8}$'
                             AND v_row[l.c]::integer < (ARRAY[10, 5, 5])[l.c - 19])
                OR (v_row[19] <> '000' AND pg_catalog.btrim(v_row[19], ' ') <> '');
  IF v_anything AND NOT (v_name_given AND v_address_complete) THEN
    IF v_name_given THEN
      v_at := CASE WHEN pg_catalog.btrim(v_row[15], ' ') = '' THEN 15 WHEN pg_catalog.btrim(v_row[16], ' ') = '' THEN 16
                   WHEN v_state = '' THEN 17 ELSE 18 END;
      v_form[v_at] := 'Please finish entering your organization''s address (street, city, state, ZIP).';
    ELSIF v_address_complete THEN
      v_form[14] := 'Please enter the name of your organization.';
    ELSE
      v_form[14] := 'Please finish entering your organization''s name and address (street, city, state, ZIP).';
    END IF;
  END IF;
  IF v_form[18] IS NULL AND NOT candidate_zip_valid(v_zip) THEN
    v_form[18] := 'You entered an invalid ZIP code for your organization.';
  END IF;
  IF v_form[17] IS NULL AND v_state <> '' AND NOT (v_state = ANY (v_states)) THEN
    v_form[17] := 'You entered an invalid State for your organization.';
  END IF;

  FOREACH v_i IN ARRAY ARRAY[2, 3, 6, 7, 24, 14, 15, 16] LOOP
    IF v_form[v_i] IS NULL AND pg_catalog.strpos(v_row[v_i], ';') > 0 THEN
      v_form[v_i] := v_semicolons;
    END IF;
  END LOOP;
  FOREACH v_i IN ARRAY ARRAY[2, 3, 7, 16] LOOP
    IF v_form[v_i] IS NULL AND v_row[v_i] !~ v_name_class THEN
      v_form[v_i] := 'Please use only letters, spaces, apostrophes, hyphens and periods in '
                     || (ARRAY['your first name', 'your last name', 'your home city',
                               'your organization''s city'])[pg_catalog.array_position(ARRAY[2, 3, 7, 16], v_i)]
                     || '.';
    END IF;
  END LOOP;
  IF pg_catalog.btrim(v_row[23], ' ') !~ '^[0-9]*$' THEN
    v_form[23] := 'Please use only digits for your years in your position.';
  END IF;

  -- --- The forms the store keeps, where the form found nothing ---------------------------------

  IF p_row[1] IS NULL OR p_row[1] !~ '^[0-9]{3}-[0-9]{2}-[0-9]{4}$' THEN
    v_form[1] := 'not a number ###-##-####';
  END IF;
  IF v_date_unlaid THEN
    v_form[4] := 'not a birthday mm/dd/yyyy between 1900 and 2099';
  END IF;

  -- Telephones: the mask laid out with every digit, or blank; the fax and the office's number
  -- may also be a lone "-" (the load leaves the field blank for it).
  FOR v_i IN 10 .. 12 LOOP
    v_value := p_row[v_i];
    IF v_form[v_i] IS NULL AND v_value IS NOT NULL AND v_value <> '' AND v_value <> '### ###-####'
       AND v_value !~ '^[0-9]{3} [0-9]{3}-[0-9]{4}$'
       AND NOT (v_i > 10 AND v_value ~ '^ *-? *$') THEN
      v_form[v_i] := 'not a phone number ### ###-####';
    END IF;
  END LOOP;

  -- ZIP codes, as the load lays them out: five digits, a dash and four digits or "####", or the
  -- blank mask.
  FOREACH v_i IN ARRAY ARRAY[9, 18] LOOP
    v_value := p_row[v_i];
    IF v_form[v_i] IS NULL AND v_value IS NOT NULL AND v_value <> '' THEN
      v_value := candidate_zip_for_mask(v_value, v_blank);
      IF v_value <> '#####-####' AND v_value !~ '^[0-9]{5}-([0-9]{4}|####)$' THEN
        v_form[v_i] := 'not a ZIP code #####-####';
      END IF;
    END IF;
  END LOOP;

  -- List positions as the save writes them: -1 (none chosen) up to the list's last entry.
  FOR v_i IN 1 .. 4 LOOP
    v_value := p_row[v_lists[v_i]];
    IF v_form[v_lists[v_i]] IS NULL AND v_value IS NOT NULL AND v_value <> ''
       AND NOT (v_value ~ '^(-1|0|[1-9][0-9]{0,8})$' AND v_value::integer < v_entries[v_i]) THEN
      v_form[v_lists[v_i]] := pg_catalog.format('not a position of its list (-1 to %s)', v_entries[v_i] - 1);
    END IF;
  END LOOP;
  IF v_form[19] IS NULL AND p_row[19] IS NOT NULL AND p_row[19] <> '' AND NOT (p_row[19] = ANY (v_codes)) THEN
    v_form[19] := 'not a position code of its list';
  END IF;

  FOR v_i IN 1 .. 24 LOOP
    IF v_form[v_i] IS NOT NULL THEN
      v_faults := v_faults || (v_names[v_i] || ': ' || v_form[v_i]);
    END IF;
  END LOOP;
  RETURN v_faults;
END $body$;

-- A stored ZIP code laid out for the mask, as the load does it: five digits and a dash, or five
-- digits, gain the unfilled extension (blanks around them ignored); an empty text is the blank
-- mask; any other text stays as it is.
CREATE FUNCTION candidate_zip_for_mask(p_value text, p_blank text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE
    AS $body$
DECLARE
  v_trimmed text;
BEGIN
  IF p_value = '' THEN
    RETURN '#####-####';
  END IF;
  v_trimmed := pg_catalog.regexp_replace(p_value, '^' || p_blank || '+|' || p_blank || '+$', '', 'g');
  IF candidate_utf16_length(v_trimmed) = 6 THEN
    RETURN v_trimmed || '####';
  ELSIF candidate_utf16_length(v_trimmed) = 5 THEN
    RETURN v_trimmed || '-####';
  END IF;
  RETURN p_value;
END $body$;

-- A text's length as the form counts it, in UTF-16 units: a character beyond the BMP counts twice.
CREATE FUNCTION candidate_utf16_length(p_text text) RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $body$
  SELECT pg_catalog.length(p_text)
         + pg_catalog.length(pg_catalog.regexp_replace(p_text, '[^\U00010000-\U0010FFFF]', '', 'g'))
$body$;

-- The form's ZIP test on a text trimmed of its spaces: the blank mask, or five digits first and
-- four digits or "####" last (no length is required).
CREATE FUNCTION candidate_zip_valid(p_text text) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $body$
  SELECT p_text = '#####-####'
         OR (pg_catalog.substr(p_text, 1, 5) ~ '^[0-9]+$'
             AND (pg_catalog."right"(p_text, 4) ~ '^[0-9]+$' OR pg_catalog."right"(p_text, 4) = '####'))
$body$;

DO $pin$
DECLARE v_function regprocedure;
BEGIN
  FOREACH v_function IN ARRAY ARRAY['candidate_row_faults(text[])', 'candidate_zip_for_mask(text, text)',
      'candidate_zip_valid(text)', 'candidate_utf16_length(text)']::regprocedure[]
  LOOP
    EXECUTE pg_catalog.format('ALTER FUNCTION %s SET search_path = pg_catalog, %I, pg_temp', v_function,
                              pg_catalog.current_schema());
  END LOOP;
END $pin$;

-- The officer corrects a registration as a station changes one (candidate-db set): a look-up,
-- then candidate_save, held to the rule above and recorded with the columns it altered. The
-- roles that hold the officer's rights may now save.
DO $officers$
DECLARE v_role name;
BEGIN
  FOR v_role IN SELECT DISTINCT pg_catalog.pg_get_userbyid(a.grantee) FROM pg_catalog.pg_proc p,
                  pg_catalog.aclexplode(p.proacl) a
                WHERE p.oid = 'candidate_audit_erase(text)'::regprocedure AND a.privilege_type = 'EXECUTE'
                  AND a.grantee NOT IN (0, p.proowner)
  LOOP
    EXECUTE pg_catalog.format('GRANT EXECUTE ON FUNCTION candidate_save(bigint, text, text[], boolean, text[]) TO %I',
                              v_role);
  END LOOP;
END $officers$;
