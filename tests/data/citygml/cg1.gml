<?xml version="1.0" encoding="UTF-8"?>
<core:CityModel xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:frn="http://www.opengis.net/citygml/cityfurniture/2.0" xmlns:gml="http://www.opengis.net/gml">
  <gml:boundedBy><gml:Envelope srsName="http://www.opengis.net/def/crs/EPSG/0/6697" srsDimension="3"><gml:lowerCorner>35.68 139.76 0</gml:lowerCorner><gml:upperCorner>35.69 139.77 50</gml:upperCorner></gml:Envelope></gml:boundedBy>
  <core:cityObjectMember><bldg:Building gml:id="bldg_0001">
    <bldg:lod0RoofEdge><gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>35.6810 139.7670 25.0 35.6810 139.7672 25.0 35.6812 139.7672 25.0 35.6812 139.7670 25.0 35.6810 139.7670 25.0</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface></bldg:lod0RoofEdge>
    <bldg:lod0FootPrint><gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>35.6810 139.7670 3.5 35.6810 139.7672 3.5 35.6812 139.7672 3.5 35.6812 139.7670 3.5 35.6810 139.7670 3.5</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface></bldg:lod0FootPrint>
    <bldg:lod1Solid><gml:Solid><gml:exterior><gml:CompositeSurface><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>35.6810 139.7670 3.5 35.6810 139.7672 3.5 35.6812 139.7672 3.5 35.6810 139.7670 3.5</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:CompositeSurface></gml:exterior></gml:Solid></bldg:lod1Solid>
  </bldg:Building></core:cityObjectMember>
  <core:cityObjectMember><bldg:Building>
    <bldg:lod0FootPrint><gml:MultiSurface><gml:surfaceMember><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>35.6820 139.7680 35.6820 139.7681 35.6821 139.7681 35.6820 139.7680</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></gml:surfaceMember></gml:MultiSurface></bldg:lod0FootPrint>
  </bldg:Building></core:cityObjectMember>
  <core:cityObjectMember><frn:CityFurniture gml:id="frn_0001"><frn:lod1Geometry><gml:Point gml:id="pt_0001"><gml:pos>35.6815 139.7675 4.0</gml:pos></gml:Point></frn:lod1Geometry></frn:CityFurniture></core:cityObjectMember>
</core:CityModel>
